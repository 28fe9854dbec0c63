#pragma once

// The product family's settings object: the preferences that live outside
// the engine (tray icon, start at log-in, keeping the computer awake,
// notification switches, beta updates), the tray icon with its menu, and the
// engine itself, which restore() creates with its credential key. Abstract:
// the application supplies the app.db storages. GUI thread only.

#include <memory>

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QSystemTrayIcon>

#include <boost/shared_ptr.hpp>

#include <TandrelBase/ViewModel/Timing.h>

class QAction;
class QMenu;

namespace velquor
{
namespace instagramcommunity
{
class ApplicationContext;
class Settings;
struct CoreOptions;
} // namespace instagramcommunity
} // namespace velquor

namespace Gui
{
class Translator;
}

namespace SoftwareUpdate
{
class Manager;
}

namespace TandrelBase
{

class CredentialKeyStore;

namespace Model
{
class EmojiStorage;
class LocationStorage;
} // namespace Model

namespace ViewModel
{

class SettingsViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool systemTrayAvailable READ isSystemTrayAvailable CONSTANT)
    Q_PROPERTY(bool systemTrayIconVisible READ isSystemTrayIconVisible WRITE setSystemTrayIconVisible NOTIFY
                   systemTrayIconVisibleChanged)
    Q_PROPERTY(bool autostartAvailable READ isAutostartAvailable CONSTANT)
    Q_PROPERTY(bool autostartEnabled READ isAutostartEnabled WRITE setAutostartEnabled NOTIFY
                   autostartEnabledChanged)
    Q_PROPERTY(bool preventSleepAvailable READ isPreventSleepAvailable CONSTANT)
    Q_PROPERTY(bool preventSleepEnabled READ isPreventSleepEnabled WRITE setPreventSleepEnabled NOTIFY
                   preventSleepEnabledChanged)
    Q_PROPERTY(bool betaAccessEnabled READ isBetaAccessEnabled WRITE setBetaAccessEnabled NOTIFY
                   betaAccessEnabledChanged)
    // An update feed is set: without one no version, beta or not, can come.
    Q_PROPERTY(bool updatesAvailable READ isUpdatesAvailable CONSTANT)
    Q_PROPERTY(bool systemNotificationsEnabled READ isSystemNotificationsEnabled WRITE
                   setSystemNotificationsEnabled NOTIFY systemNotificationsEnabledChanged)
    Q_PROPERTY(bool systemNotificationsAvailable READ isSystemNotificationsAvailable CONSTANT)
    Q_PROPERTY(bool tandrelNotificationsEnabled READ isTandrelNotificationsEnabled WRITE
                   setTandrelNotificationsEnabled NOTIFY tandrelNotificaitonsEnabledChanged)
    Q_PROPERTY(bool notificationSoundEnabled READ isNotificationSoundEnabled WRITE setNotificationSoundEnabled
                   NOTIFY notificationSoundEnabledChanged)
    Q_PROPERTY(Gui::Translator* translator READ translator CONSTANT)

public:
    SettingsViewModel(const QSharedPointer<SoftwareUpdate::Manager>& updateManager,
                      QObject* parent = nullptr);
    ~SettingsViewModel() override;

    // Empty before restore().
    boost::shared_ptr<velquor::instagramcommunity::ApplicationContext> context() const { return context_; }

    virtual boost::shared_ptr<Model::EmojiStorage> emojiStorage() const = 0;
    virtual boost::shared_ptr<Model::LocationStorage> locationStorage() const = 0;

    // Reads the preferences, creates the engine and hands it its credential
    // key. Throws when the data folder cannot be made (with its path) and
    // when the engine cannot be created.
    virtual void restore();
    virtual velquor::instagramcommunity::Settings createSdkSettings() const;
    // What the engine's Core is made with: the engine's defaults here.
    virtual velquor::instagramcommunity::CoreOptions createCoreOptions() const;

    // Before restore(); an empty text keeps the address read from the
    // "Endpoints" group (empty: the engine uses its built-in settings).
    void setInternalSettingsUrl(const QString& url);
    void setRestrictionSettingsUrl(const QString& url);
    void setClassificatorsSettingsUrl(const QString& url);
    // Before restore(); by default the Secret Service, else a private file.
    void setCredentialKeyStore(std::shared_ptr<CredentialKeyStore> store);
    // The account screens' delays: the program's own unless set before the
    // accounts' view models are made.
    const Timing& timing() const { return timing_; }
    void setTiming(const Timing& timing) { timing_ = timing; }

    void setDebugMode(bool on);
    void setDirectActionMode(bool on);
    // The tray menu's status line; hidden while empty.
    void setStatusText(const QString& text);
    // Started at log-in with the tray icon on.
    bool isHideOnStartup() const;

    bool isSystemTrayAvailable() const;
    // The preference as it acts: on only while the icon shows in a tray,
    // so that closing never counts on a tray that is not there (none on
    // this desktop, or none yet when the program started).
    bool isSystemTrayIconVisible() const;
    void setSystemTrayIconVisible(bool visible);
    bool isAutostartAvailable() const;
    bool isAutostartEnabled() const;
    void setAutostartEnabled(bool enabled);
    bool isPreventSleepAvailable() const;
    bool isPreventSleepEnabled() const;
    void setPreventSleepEnabled(bool enabled);
    bool isBetaAccessEnabled() const;
    bool isUpdatesAvailable() const;
    void setBetaAccessEnabled(bool enabled);
    bool isSystemNotificationsEnabled() const;
    void setSystemNotificationsEnabled(bool enabled);
    bool isSystemNotificationsAvailable() const;
    bool isTandrelNotificationsEnabled() const { return tandrelNotificationsEnabled_; }
    void setTandrelNotificationsEnabled(bool enabled);
    bool isNotificationSoundEnabled() const;
    void setNotificationSoundEnabled(bool enabled);
    Gui::Translator* translator() const;

    // For the tray's tests and screenshots.
    QMenu* trayMenu() const { return trayMenu_; }
    QSystemTrayIcon* trayIcon() const { return trayIcon_; }

signals:
    void systemTrayIconVisibleChanged();
    void autostartEnabledChanged();
    void preventSleepEnabledChanged();
    void betaAccessEnabledChanged();
    void systemNotificationsEnabledChanged();
    void tandrelNotificaitonsEnabledChanged();
    void notificationSoundEnabledChanged();

public slots:
    void showApplication();
    void quitApplication();
    void applyTrayIcon();
    void trayIconActivated(QSystemTrayIcon::ActivationReason reason);

private:
    void installCredentialKey();

    boost::shared_ptr<velquor::instagramcommunity::ApplicationContext> context_;
    QSharedPointer<SoftwareUpdate::Manager> updateManager_;
    bool systemTrayIconVisible_ = true;
    bool trayIconActing_ = false;
    bool tandrelNotificationsEnabled_ = true;
    bool preventSleepEnabled_ = false;
    QSystemTrayIcon* trayIcon_;
    QMenu* trayMenu_;
    QAction* statusAction_;
    QString internalSettingsUrl_;
    QString restrictionSettingsUrl_;
    QString classificatorsSettingsUrl_;
    std::shared_ptr<CredentialKeyStore> keyStore_;
    Timing timing_;
};

} // namespace ViewModel
} // namespace TandrelBase
