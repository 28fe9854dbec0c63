#pragma once

// The product family's main window model: what the main window's QML reaches
// through "dataContext" (settings, help, the image providers every view
// shares, the about box, the update check, the data folder). It routes the
// message feed into the in-app notification centre. A product derives from
// it and adds its own screens. GUI thread only.

#include <QList>
#include <QObject>
#include <QSharedPointer>
#include <QString>

#include <Feedback/Types.h>
#include <Gui/About.h>

class QQuickImageProvider;

namespace Base
{
namespace Qml
{
class ImageProvider;
}
} // namespace Base

namespace SoftwareUpdate
{
class Manager;
}

namespace TandrelBase
{
namespace Model
{
struct ShortcutEntry;
}

namespace ViewModel
{

class EmojiPickerViewModel;
class HelpViewModel;
class MapViewModel;
class SettingsViewModel;

class MainViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(Gui::About about READ about CONSTANT)
    Q_PROPERTY(QQuickImageProvider* bannerProvider READ bannerProvider CONSTANT)
    Q_PROPERTY(QQuickImageProvider* photoProvider READ photoProvider CONSTANT)
    Q_PROPERTY(QQuickImageProvider* defaultProvider READ defaultProvider CONSTANT)
    Q_PROPERTY(QQuickImageProvider* emojiProvider READ emojiProvider CONSTANT)
    Q_PROPERTY(TandrelBase::ViewModel::SettingsViewModel* settingsViewModel READ settingsViewModel CONSTANT)
    Q_PROPERTY(TandrelBase::ViewModel::HelpViewModel* helpViewModel READ helpViewModel CONSTANT)
    // The one map model of the run.
    Q_PROPERTY(TandrelBase::ViewModel::MapViewModel* mapViewModel READ mapViewModel CONSTANT)
    Q_PROPERTY(bool advertisementEnabled READ isAdvertisementEnabled WRITE setAdvertisementEnabled NOTIFY
                   advertisementEnabledChanged)
    Q_PROPERTY(bool checkUpdatesAvailable READ isCheckUpdatesAvailable NOTIFY checkUpdatesAvailableChanged)

public:
    MainViewModel(const QSharedPointer<SoftwareUpdate::Manager>& updateManager,
                  const QSharedPointer<SettingsViewModel>& settingsViewModel, const QString& stage,
                  const QList<Model::ShortcutEntry>& shortcuts, QObject* parent = nullptr);
    ~MainViewModel() override;

    Gui::About about() const { return about_; }
    QQuickImageProvider* bannerProvider() const;
    QQuickImageProvider* photoProvider() const;
    QQuickImageProvider* defaultProvider() const;
    QQuickImageProvider* emojiProvider() const;
    SettingsViewModel* settingsViewModel() const { return settingsViewModel_.data(); }
    HelpViewModel* helpViewModel() const { return helpViewModel_.data(); }
    MapViewModel* mapViewModel() const { return mapViewModel_.data(); }
    QSharedPointer<MapViewModel> sharedMapViewModel() const { return mapViewModel_; }
    bool isAdvertisementEnabled() const { return advertisementEnabled_; }
    void setAdvertisementEnabled(bool enabled);
    bool isCheckUpdatesAvailable() const;

    Q_INVOKABLE void checkUpdates();
    Q_INVOKABLE void showDataLocation();
    // Opens the current advertisement's address (http or https only).
    Q_INVOKABLE void showAdvertisement();

signals:
    void advertisementEnabledChanged(bool value);
    void checkUpdatesAvailableChanged();
    // url, the escaped link text, and the banner's provider id (empty: none)
    void advertisementReceived(const QString& url, const QString& text, const QString& banner);
    // The main view alerts its window.
    void alertTriggered();

public slots:
    // Shows and raises the main window, then asks it to alert.
    void receiveAlert();

protected slots:
    void onAdvertisementInitialized();
    void onAdvertisementReceived(const Feedback::Ad& ad);
    void updateManagerStateChanged();
    void updateManagerQuitRequested();

private:
    QSharedPointer<SoftwareUpdate::Manager> updateManager_;
    QSharedPointer<Base::Qml::ImageProvider> bannerProvider_;
    QSharedPointer<Base::Qml::ImageProvider> photoProvider_;
    QSharedPointer<Base::Qml::ImageProvider> defaultProvider_;
    QSharedPointer<Base::Qml::ImageProvider> emojiProvider_;
    QSharedPointer<SettingsViewModel> settingsViewModel_;
    QSharedPointer<EmojiPickerViewModel> emojiPicker_;
    QSharedPointer<HelpViewModel> helpViewModel_;
    QSharedPointer<MapViewModel> mapViewModel_;
    Feedback::Ad advertisement_;
    bool advertisementEnabled_ = true;
    Gui::About about_;
    QList<QMetaObject::Connection> connections_;
};

} // namespace ViewModel
} // namespace TandrelBase
