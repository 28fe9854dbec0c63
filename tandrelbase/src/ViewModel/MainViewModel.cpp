/*
 * Brings together what the main window needs: the help, map, settings and emoji view models, the
 * image providers, and the handling of updates, advertisements and alerts. Update manager signals
 * arrive through connections made in the constructor and go on as a signal to the views or as a
 * request to quit. A received advertisement is kept in advertisement_, announced to the views, and
 * opened later by showAdvertisement. The connections are recorded so that the destructor can cut
 * them before it lets the children go.
 */
#include "TandrelBase/ViewModel/MainViewModel.h"
#include "TandrelBase/ViewModel/MapViewModel.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QStandardPaths>
#include <QUrl>

#include <Base/FileSystem.h>
#include <Base/Qml/ImageProvider.h>
#include <Feedback/Advertisement.h>
#include <Feedback/Analytics.h>
#include <Feedback/MessageCenter.h>
#include <Mvvm/Qml/Dialog.h>
#include <SoftwareUpdate/Manager.h>

#include "Notification/UserNotificationCenter.h"
#include "TandrelBase/ViewModel/EmojiPickerViewModel.h"
#include "TandrelBase/ViewModel/HelpViewModel.h"
#include "TandrelBase/ViewModel/SettingsViewModel.h"
#include "TandrelBase/ViewModel/ShortcutListViewModel.h"

namespace TandrelBase
{
namespace ViewModel
{

namespace
{

// Addresses that come from a feed are opened only on the web.
bool isWebAddress(const QUrl& url)
{
    // QUrl lowercases the scheme when it parses, so HTTPS in capitals passes too, while a file or
    // mailto address gives false.
    return url.isValid() && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

} // namespace

// settingsViewModel must not be null, as the initialisers use it at once; updateManager may be.
// Members are initialised in the order the class declares them, so emojiProvider_ has to be
// declared before emojiPicker_, which receives it.
MainViewModel::MainViewModel(const QSharedPointer<SoftwareUpdate::Manager>& updateManager,
                             const QSharedPointer<SettingsViewModel>& settingsViewModel, const QString& stage,
                             const QList<Model::ShortcutEntry>& shortcuts, QObject* parent)
    : QObject(parent), updateManager_(updateManager),
      bannerProvider_(QSharedPointer<Base::Qml::ImageProvider>::create(Qt::IgnoreAspectRatio)),
      photoProvider_(QSharedPointer<Base::Qml::ImageProvider>::create(Qt::IgnoreAspectRatio)),
      defaultProvider_(QSharedPointer<Base::Qml::ImageProvider>::create(Qt::IgnoreAspectRatio)),
      emojiProvider_(QSharedPointer<Base::Qml::ImageProvider>::create(Qt::IgnoreAspectRatio)),
      settingsViewModel_(settingsViewModel),
      emojiPicker_(EmojiPickerViewModel::init(settingsViewModel->emojiStorage(), emojiProvider_)),
      helpViewModel_(QSharedPointer<HelpViewModel>::create(settingsViewModel->context(), stage, shortcuts)),
      mapViewModel_(QSharedPointer<MapViewModel>::create(settingsViewModel->context())), about_(stage)
{
    photoProvider_->setCacheLimit(200);
    // Neither end of this connection is this object, so Qt would not cut it when this object goes;
    // that is why the handle is kept.
    if (auto* centre = Feedback::MessageCenter::instance())
        connections_.append(connect(centre, &Feedback::MessageCenter::messageReceived,
                                    Notification::UserNotificationCenter::instance(),
                                    &Notification::UserNotificationCenter::onMessageReceived));
    if (updateManager_)
    {
        connections_.append(connect(updateManager_.data(), &SoftwareUpdate::Manager::stateChanged, this,
                                    &MainViewModel::updateManagerStateChanged));
        // The installer replaces the program once this run has ended.
        connections_.append(connect(updateManager_.data(), &SoftwareUpdate::Manager::quitRequested, this,
                                    &MainViewModel::updateManagerQuitRequested));
    }
}

MainViewModel::~MainViewModel()
{
    for (const auto& connection : connections_)
        disconnect(connection);
    // The help, map and emoji view models were built from the context and storage of the settings,
    // so they are released before it. Each reset drops only this object's reference.
    mapViewModel_.reset();
    helpViewModel_.reset();
    emojiPicker_.reset();
    settingsViewModel_.reset();
}

// Lends a raw pointer; the shared pointer here keeps its own hold on the provider. The three
// getters below do the same.
QQuickImageProvider* MainViewModel::bannerProvider() const
{
    return bannerProvider_.data();
}

QQuickImageProvider* MainViewModel::photoProvider() const
{
    return photoProvider_.data();
}

QQuickImageProvider* MainViewModel::defaultProvider() const
{
    return defaultProvider_.data();
}

QQuickImageProvider* MainViewModel::emojiProvider() const
{
    return emojiProvider_.data();
}

// The views are told first, then the advertisement service if there is one. An unchanged value
// stops here and reaches neither.
void MainViewModel::setAdvertisementEnabled(bool enabled)
{
    if (advertisementEnabled_ == enabled)
        return;
    advertisementEnabled_ = enabled;
    emit advertisementEnabledChanged(enabled);
    if (auto* advertisement = Feedback::Advertisement::instance())
        advertisement->setVisible(enabled);
}

// A check can start while the manager is idle or has an offer pending;
// without a feed address there is nothing to check.
bool MainViewModel::isCheckUpdatesAvailable() const
{
    if (!updateManager_ || updateManager_->appcast().isEmpty())
        return false;
    // Read once, so both comparisons judge the same state.
    const SoftwareUpdate::Manager::State state = updateManager_->state();
    return state == SoftwareUpdate::Manager::NoUpdateState ||
           state == SoftwareUpdate::Manager::UpdateAvailableState;
}

// The person asked: every outcome shows in a dialog.
void MainViewModel::checkUpdates()
{
    if (updateManager_)
        updateManager_->check(false);
}

void MainViewModel::showDataLocation()
{
    Base::FileSystem::show(Base::FileSystem::location(QStandardPaths::AppLocalDataLocation, true, true));
}

// Works on the last valid advertisement received. The click is recorded only after the address has
// passed the web test and been handed to the desktop, so a refused address leaves no event.
void MainViewModel::showAdvertisement()
{
    if (!advertisement_.valid)
        return;
    const QUrl url(advertisement_.url, QUrl::TolerantMode);
    if (!isWebAddress(url))
        return;
    QDesktopServices::openUrl(url);
    if (auto* analytics = Feedback::Analytics::instance())
        analytics->addEvent(QStringLiteral("Advertisement"), QStringLiteral("Click"), advertisement_.id);
}

void MainViewModel::receiveAlert()
{
    // Called ahead of the signal, so handlers of alertTriggered run after the window has been
    // asked to show.
    Mvvm::Qml::Dialog::showMainWindow();
    emit alertTriggered();
}

void MainViewModel::onAdvertisementInitialized() {}

// An invalid advertisement is ignored and the previous one stays in place. The link is filled by a
// single arg call with two values, because chained calls would also replace a "%2" that happened
// to stand in the address.
void MainViewModel::onAdvertisementReceived(const Feedback::Ad& ad)
{
    if (!ad.valid)
        return;
    // Stored before the signal, so a handler that calls showAdvertisement gets this advertisement.
    advertisement_ = ad;
    // The feed's text and address never become markup of their own.
    const QString link =
        QStringLiteral("<a href=\"%1\">%2</a>").arg(ad.url.toHtmlEscaped(), ad.text.toHtmlEscaped());
    QString banner;
    // The id is the key under which the view asks the provider for the picture. The pixmap goes in
    // before the signal, since the view may load it at once; without a banner the key stays empty.
    if (!ad.banner.isNull())
    {
        bannerProvider_->updatePixmap(ad.id, ad.banner);
        banner = ad.id;
    }
    emit advertisementReceived(ad.url, link, banner);
    if (auto* analytics = Feedback::Analytics::instance())
        analytics->addEvent(QStringLiteral("Advertisement"), QStringLiteral("Show"), ad.id);
}

// Carries no state: views are expected to ask isCheckUpdatesAvailable again, and the answer may be
// the same as before.
void MainViewModel::updateManagerStateChanged()
{
    emit checkUpdatesAvailableChanged();
}

// Only asks the event loop to end, so the usual shutdown still follows.
void MainViewModel::updateManagerQuitRequested()
{
    QCoreApplication::quit();
}

} // namespace ViewModel
} // namespace TandrelBase
