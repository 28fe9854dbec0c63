/*
 * Carries the application's preferences between QSettings, the tray icon and the system services,
 * and starts the engine context. The constructor only builds the tray menu and reads the remote
 * addresses; restore() then loads the saved choices, creates the engine and gives it its
 * credentials key. The address setters and setCredentialKeyStore() therefore have to run before
 * restore() to affect that start. Most switches follow one pattern: ignore an unchanged value,
 * apply it, announce it and save it. Tray changes all pass through applyTrayIcon(), which ties the
 * icon to the rule for quitting when the last window closes.
 */
#include "TandrelBase/ViewModel/SettingsViewModel.h"

#include <stdexcept>

#include <boost/exception/get_error_info.hpp>
#include <boost/make_shared.hpp>

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QMenu>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>

#include <Base/AutoStart.h>
#include <Base/FileSystem.h>
#include <Base/Logger.h>
#include <Base/Platform.h>
#include <Base/SystemSleep.h>
#include <Feedback/EndpointKeys.h>
#include <Gui/SystemNotificationCenter.h>
#include <Gui/Translator.h>
#include <Mvvm/Qml/Dialog.h>
#include <Notification/UserNotificationCenter.h>
#include <SoftwareUpdate/Manager.h>
#include <velquor/instagramcommunity/common/Settings.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>
#include <velquor/sqlite/SQLiteAPI.h>

#include "TandrelBase/CredentialKeyStore.h"
#include "TandrelBase/LogChannel.h"

namespace TandrelBase
{
namespace ViewModel
{

namespace
{

// These names are the saved format: renaming one makes the user's earlier choice fall back to its
// default.
const char* const kTrayIconKey = "Settings/systemTrayIconVisible";
const char* const kBetaAccessKey = "Settings/betaAccessEnabled";
const char* const kTandrelNotificationsKey = "Settings/tandrelNotificationsEnabled";
const char* const kPreventSleepKey = "Settings/preventSleep";
const char* const kAccountsKey = "Settings/accountsKey";
const char* const kAutostartInitializedKey = "Settings/autostartInitialized";
// Written by the accounts screen.
const char* const kChosenAccountKey = "Accounts/current";

using SettingsLogger = Base::Logger<AppTandrelChannel, SettingsViewModel>;

// The logger is made on first use, not during static initialisation.
const SettingsLogger& settingsLog()
{
    static const SettingsLogger logger;
    return logger;
}

std::vector<std::string> addressList(const QString& url)
{
    // No address: the engine starts on its built-in settings at once.
    if (url.isEmpty())
        return {};
    return {url.toStdString()};
}

} // namespace

SettingsViewModel::SettingsViewModel(const QSharedPointer<SoftwareUpdate::Manager>& updateManager,
                                     QObject* parent)
    : QObject(parent), updateManager_(updateManager), trayIcon_(new QSystemTrayIcon), trayMenu_(new QMenu)
{
    // The maker's remote settings have no built-in address.
    const QSettings settings;
    const auto endpoint = [&settings](const char* key)
    { return settings.value(Feedback::endpointSetting(key)).toString(); };
    internalSettingsUrl_ = endpoint(Feedback::Endpoint::internalSettings);
    restrictionSettingsUrl_ = endpoint(Feedback::Endpoint::restrictionSettings);
    classificatorsSettingsUrl_ = endpoint(Feedback::Endpoint::classificatorsSettings);

    // The name is read once for the menu texts, and QSettings above relies on the application's
    // identity too, so both must be set before this object is constructed.
    const QString application = QCoreApplication::applicationName();
    QAction* open = trayMenu_->addAction(tr("Open %1").arg(application));
    connect(open, &QAction::triggered, this, &SettingsViewModel::showApplication);
    // A disabled entry that serves as a label; it stays hidden until setStatusText() gives it a
    // text.
    statusAction_ = trayMenu_->addAction(QStringLiteral("..."));
    statusAction_->setEnabled(false);
    statusAction_->setVisible(false);
    trayMenu_->addSeparator();
    QAction* quit = trayMenu_->addAction(tr("Quit %1").arg(application));
    quit->setShortcut(QKeySequence::Quit);
    connect(quit, &QAction::triggered, this, &SettingsViewModel::quitApplication);

    connect(Gui::SystemNotificationCenter::instance(), &Gui::SystemNotificationCenter::notificationActivated,
            this, &SettingsViewModel::showApplication);

    // Windows 10's tray shows the program's own picture.
    trayIcon_->setIcon(Base::Platform::windowsVersion() == Base::Platform::Windows10
                           ? QGuiApplication::windowIcon()
                           : QIcon(QStringLiteral(":/image/tray-color-16.png")));
    trayIcon_->setContextMenu(trayMenu_);
    connect(trayIcon_, &QSystemTrayIcon::activated, this, &SettingsViewModel::trayIconActivated);
}

SettingsViewModel::~SettingsViewModel()
{
    // Connections go first so that no activation reaches an object that is being taken apart. The
    // menu and the icon were created without a parent, and setContextMenu() does not take
    // ownership, so both are deleted by hand.
    disconnect(Gui::SystemNotificationCenter::instance(), nullptr, this, nullptr);
    disconnect(trayIcon_, nullptr, this, nullptr);
    delete trayMenu_;
    delete trayIcon_;
    updateManager_.reset();
    context_.reset();
}

// Throws std::runtime_error when the data folder cannot be made or SQLite reports an error on
// opening the engine; the steps after the engine's creation are then not reached.
void SettingsViewModel::restore()
{
    const QSettings settings;
    // Each field's present value serves as the default, so a key that was never saved leaves the
    // field unchanged.
    systemTrayIconVisible_ = settings.value(kTrayIconKey, systemTrayIconVisible_).toBool();
    if (updateManager_)
        updateManager_->setBetaAccessEnabled(settings.value(kBetaAccessKey, false).toBool());
    tandrelNotificationsEnabled_ =
        settings.value(kTandrelNotificationsKey, tandrelNotificationsEnabled_).toBool();
    if (Base::SystemSleep::isAvailable())
        preventSleepEnabled_ = settings.value(kPreventSleepKey, preventSleepEnabled_).toBool();

    // Shown once the event loop runs, after the main window exists.
    QTimer::singleShot(0, this, &SettingsViewModel::applyTrayIcon);

    const velquor::instagramcommunity::Settings sdkSettings = createSdkSettings();
    // Releases this object's hold on an earlier engine before the next one is built; a plain
    // assignment would create the new one on the same database file while the old one was still
    // held. If creation fails, context_ stays empty.
    context_.reset();
    try
    {
        context_ = boost::make_shared<velquor::instagramcommunity::ApplicationContext>(sdkSettings,
                                                                                       createCoreOptions());
    }
    catch (const velquor::sqlite::sqlite_error& error)
    {
        // SQLite's own words for the fault, and which file has it.
        const int* code = boost::get_error_info<velquor::sqlite::errinfo_sqlite_code>(error);
        throw std::runtime_error(
            "Cannot open \"" + sdkSettings.dbFile() +
            "\": " + (code ? velquor::sqlite::SQLiteAPI::instance().errstr(*code) : error.what()));
    }

    // Needs the engine, since the key is handed to context_.
    installCredentialKey();

    // Once per installation: a user who switched it off stays off.
    if (!settings.value(kAutostartInitializedKey, false).toBool() && Base::AutoStart::isAvailable())
    {
        // The mark is written only where autostart is available, so elsewhere this first-time step
        // remains pending.
        Base::AutoStart::setEnabled(true);
        QSettings().setValue(kAutostartInitializedKey, true);
    }
}

// The key never enters the settings file or a log. Without a key the engine
// writes nothing secret, so every failure here leaves it without one rather
// than with a key that would be lost.
void SettingsViewModel::installCredentialKey()
{
    // A store given through setCredentialKeyStore() is used as it is; otherwise one is created
    // here and kept for later calls.
    if (!keyStore_)
        keyStore_ = CredentialKeyStore::create();
    QSettings settings;
    CredentialKeyStore::Lookup lookup = keyStore_->read();

    // A settings file of an older version may still hold the key: it moves
    // to the store and leaves the file once stored.
    if (settings.contains(kAccountsKey))
    {
        const std::string legacy = settings.value(kAccountsKey).toString().toStdString();
        // With nothing in the store, the file's key is used for this run even if writing it fails;
        // in that case the file keeps its copy and the move is tried again at the next start.
        if (lookup.status == CredentialKeyStore::Status::Missing && !legacy.empty())
        {
            lookup = {CredentialKeyStore::Status::Found, legacy};
            if (keyStore_->write(legacy))
                settings.remove(kAccountsKey);
        }
        else if (lookup.status == CredentialKeyStore::Status::Found || legacy.empty())
        {
            settings.remove(kAccountsKey);
        }
    }

    switch (lookup.status)
    {
    case CredentialKeyStore::Status::Found:
        // A refused key is only logged: it stays in the store and no new one is generated in its
        // place.
        if (!context_->setPrivateKey(lookup.key))
            settingsLog().write(
                QStringLiteral("The engine refused the stored credentials key (%1); it is kept")
                    .arg(keyStore_->kind()),
                Base::Log::ErrorLevel);
        break;
    case CredentialKeyStore::Status::Missing:
    {
        // A key is made only when the store has answered that it holds none. Doing the same after
        // a failed read could overwrite a key that is still there.
        const std::string key = context_->genPrivateKey();
        if (key.empty())
        {
            settingsLog().write(
                QStringLiteral("No credentials key could be made; trying again at the next start"),
                Base::Log::ErrorLevel);
        }
        else if (!keyStore_->write(key))
        {
            settingsLog().write(QStringLiteral("The credentials key could not be stored (%1); none is used")
                                    .arg(keyStore_->kind()),
                                Base::Log::ErrorLevel);
            context_->setPrivateKey(std::string());
        }
        break;
    }
    case CredentialKeyStore::Status::Failed:
        settingsLog().write(QStringLiteral("The credentials key store (%1) did not answer; no key this run")
                                .arg(keyStore_->kind()),
                            Base::Log::ErrorLevel);
        break;
    }
}

velquor::instagramcommunity::Settings SettingsViewModel::createSdkSettings() const
{
    const QString folder = Base::FileSystem::location(QStandardPaths::DataLocation, true, false);
    // mkpath() also succeeds when the folder already exists, so this throws only if no location is
    // known or the folder cannot be made.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw std::runtime_error("Cannot create the data folder \"" + folder.toStdString() + "\"");
    const QString database = folder + QDir::separator() + QStringLiteral("context.db");

    velquor::instagramcommunity::Settings settings;
    // The database and the engine's temporary files share the data folder. The first two addresses
    // go through addressList(), which turns an empty one into an empty list, while the
    // classificators address is passed as plain text even when empty.
    settings.dbFile(database.toStdString())
        .tempPath(folder.toStdString())
        .internalSettingsUrl(addressList(internalSettingsUrl_))
        .restrictionSettingsUrl(addressList(restrictionSettingsUrl_))
        .version(QCoreApplication::applicationVersion().toStdString())
        .settingsFileForClassificatorsUrl(classificatorsSettingsUrl_.toStdString());
    return settings;
}

velquor::instagramcommunity::CoreOptions SettingsViewModel::createCoreOptions() const
{
    velquor::instagramcommunity::CoreOptions options;
    // An account chosen in an earlier run lives in the engine database.
    options.dataBesideDatabase = QSettings().contains(QLatin1String(kChosenAccountKey));
    // Without an override the engine's own default pause stays in place.
    if (timing_.postRetryPause)
        options.postRetryPause = *timing_.postRetryPause;
    return options;
}

void SettingsViewModel::setInternalSettingsUrl(const QString& url)
{
    // An empty value is ignored, so a caller with no override does not erase the address read from
    // the settings. The new one is used at the next restore(), not by a running engine.
    if (!url.isEmpty())
        internalSettingsUrl_ = url;
}

void SettingsViewModel::setRestrictionSettingsUrl(const QString& url)
{
    if (!url.isEmpty())
        restrictionSettingsUrl_ = url;
}

void SettingsViewModel::setClassificatorsSettingsUrl(const QString& url)
{
    if (!url.isEmpty())
        classificatorsSettingsUrl_ = url;
}

void SettingsViewModel::setCredentialKeyStore(std::shared_ptr<CredentialKeyStore> store)
{
    // A null store is accepted and makes installCredentialKey() create the default one.
    keyStore_ = std::move(store);
}

void SettingsViewModel::setDebugMode(bool on)
{
    // Does nothing before restore() has made the engine, and the request is not remembered for
    // later.
    if (context_)
        context_->debugMode(on);
}

void SettingsViewModel::setDirectActionMode(bool on)
{
    if (context_)
        context_->directActionMode(on);
}

void SettingsViewModel::setStatusText(const QString& text)
{
    statusAction_->setText(text);
    statusAction_->setVisible(!text.isEmpty());
}

bool SettingsViewModel::isHideOnStartup() const
{
    // Tests the saved wish and the tray's presence, not isSystemTrayIconVisible(): restore() shows
    // the icon only once the event loop runs, so at startup that would still be false.
    return Base::AutoStart::isAutoStarted() && systemTrayIconVisible_ && isSystemTrayAvailable();
}

bool SettingsViewModel::isSystemTrayAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool SettingsViewModel::isSystemTrayIconVisible() const
{
    // The icon shows only where a tray was there to take it.
    return systemTrayIconVisible_ && trayIcon_->isVisible();
}

void SettingsViewModel::setSystemTrayIconVisible(bool visible)
{
    // Without a tray the request is dropped altogether, so the saved choice survives a session
    // that has none.
    if (!isSystemTrayAvailable() || visible == systemTrayIconVisible_)
        return;
    // The field must change before applyTrayIcon(), which takes the wanted state from it.
    systemTrayIconVisible_ = visible;
    applyTrayIcon();
    QSettings().setValue(kTrayIconKey, systemTrayIconVisible_);
}

bool SettingsViewModel::isAutostartAvailable() const
{
    return Base::AutoStart::isAvailable();
}

bool SettingsViewModel::isAutostartEnabled() const
{
    return Base::AutoStart::isEnabled();
}

void SettingsViewModel::setAutostartEnabled(bool enabled)
{
    Base::AutoStart::setEnabled(enabled);
    // Emitted without comparing values: isAutostartEnabled() asks AutoStart each time, so a view
    // that rereads it shows the state actually reached, even if the request had no effect.
    emit autostartEnabledChanged();
}

bool SettingsViewModel::isPreventSleepAvailable() const
{
    return Base::SystemSleep::isAvailable();
}

bool SettingsViewModel::isPreventSleepEnabled() const
{
    // Where sleep cannot be prevented this reports false whatever the field holds, and the setter
    // then refuses changes.
    return isPreventSleepAvailable() && preventSleepEnabled_;
}

void SettingsViewModel::setPreventSleepEnabled(bool enabled)
{
    if (!isPreventSleepAvailable() || enabled == preventSleepEnabled_)
        return;
    preventSleepEnabled_ = enabled;
    emit preventSleepEnabledChanged();
    QSettings().setValue(kPreventSleepKey, preventSleepEnabled_);
}

bool SettingsViewModel::isBetaAccessEnabled() const
{
    return updateManager_ && updateManager_->isBetaAccessEnabled();
}

bool SettingsViewModel::isUpdatesAvailable() const
{
    return updateManager_ && !updateManager_->appcast().isEmpty();
}

void SettingsViewModel::setBetaAccessEnabled(bool enabled)
{
    if (!updateManager_ || enabled == updateManager_->isBetaAccessEnabled())
        return;
    updateManager_->setBetaAccessEnabled(enabled);
    emit betaAccessEnabledChanged();
    // Saves what the manager reports after the call, not the value asked for.
    QSettings().setValue(kBetaAccessKey, updateManager_->isBetaAccessEnabled());
}

bool SettingsViewModel::isSystemNotificationsEnabled() const
{
    const auto* centre = Notification::UserNotificationCenter::instance();
    return centre && centre->isSystemNotificationEnabled();
}

void SettingsViewModel::setSystemNotificationsEnabled(bool enabled)
{
    if (auto* centre = Notification::UserNotificationCenter::instance())
        centre->setSystemNotificationsEnabled(enabled);
    // Sent even without a notification centre, so a view that rereads the state falls back to off.
    emit systemNotificationsEnabledChanged();
}

bool SettingsViewModel::isSystemNotificationsAvailable() const
{
    return Gui::SystemNotificationCenter::instance()->isAvailable();
}

void SettingsViewModel::setTandrelNotificationsEnabled(bool enabled)
{
    if (enabled == tandrelNotificationsEnabled_)
        return;
    tandrelNotificationsEnabled_ = enabled;
    emit tandrelNotificaitonsEnabledChanged();
    QSettings().setValue(kTandrelNotificationsKey, tandrelNotificationsEnabled_);
}

bool SettingsViewModel::isNotificationSoundEnabled() const
{
    const auto* centre = Notification::UserNotificationCenter::instance();
    return centre && centre->isNotificationSoundEnabled();
}

void SettingsViewModel::setNotificationSoundEnabled(bool enabled)
{
    if (auto* centre = Notification::UserNotificationCenter::instance())
        centre->setNotificationSoundEnabled(enabled);
    emit notificationSoundEnabledChanged();
}

Gui::Translator* SettingsViewModel::translator() const
{
    return Gui::Translator::instance();
}

void SettingsViewModel::showApplication()
{
    Mvvm::Qml::Dialog::showMainWindow();
}

void SettingsViewModel::quitApplication()
{
    QCoreApplication::quit();
}

// Without a tray the window shows and closing it quits, as usual.
void SettingsViewModel::applyTrayIcon()
{
    if (!isSystemTrayAvailable())
        return;
    trayIcon_->setVisible(systemTrayIconVisible_);
    // With the icon showing, closing the last window leaves the program running in the tray;
    // hiding the icon restores quitting, so the user is not left with a program that has neither
    // window nor icon.
    QGuiApplication::setQuitOnLastWindowClosed(!systemTrayIconVisible_);
    Mvvm::Qml::Dialog::setHideDockIcon(systemTrayIconVisible_);
    // Compared with what was last announced: the setter has already changed
    // the stored flag when it gets here.
    const bool acting = isSystemTrayIconVisible();
    // Switching the icon off, for example, arrives with the stored flag already false while
    // trayIconActing_ is still true, and that difference triggers the signal. A repeated call
    // finds both equal and stays silent.
    if (acting != trayIconActing_)
    {
        trayIconActing_ = acting;
        emit systemTrayIconVisibleChanged();
    }
}

void SettingsViewModel::trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason)
    {
    case QSystemTrayIcon::DoubleClick:
    case QSystemTrayIcon::Trigger:
    case QSystemTrayIcon::MiddleClick:
        Mvvm::Qml::Dialog::showMainWindow();
        break;
    // Includes the context-menu request, which Qt answers itself with the menu set in the
    // constructor.
    default:
        break;
    }
}

} // namespace ViewModel
} // namespace TandrelBase
