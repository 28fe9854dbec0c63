/*
 * Keeps the list of shown notifications, delivers them to the system and the sound player, and
 * reports their life to analytics. pushNotification connects and lists each one; from then on its
 * signals drive the rest. aboutToClose frees the key and reports the reason, then closeTriggered
 * disconnects the notification and removes it. The handlers identify their notification through
 * sender(), so they must be reached by signals, not called directly. Feed messages take the same
 * path, with the message id as key.
 */
#include "Notification/UserNotificationCenter.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <Base/Action.h>
#include <Base/Logger.h>
#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>
#include <Feedback/Analytics.h>
#include <Feedback/UrlParams.h>

#include "TandrelBase/LogChannel.h"

namespace Notification
{

namespace
{

const char* const kSystemNotificationsKey = "Settings/systemNotificationsEnabled";
const char* const kNotificationSoundKey = "Settings/notificationSoundEnabled";
const char* const kAnalyticsCategory = "Notification";

// Weak on purpose: whoever holds the pointer returned by initialize() owns the centre, and this
// reference must not prolong its life.
QWeakPointer<UserNotificationCenter>& centreInstance()
{
    static QWeakPointer<UserNotificationCenter> instance;
    return instance;
}

void sendEvent(const QString& action, const QString& label)
{
    if (Feedback::Analytics* analytics = Feedback::Analytics::instance())
        analytics->addEvent(QString::fromLatin1(kAnalyticsCategory), action, label, boost::none, true);
}

// Feed messages come from the network: only a well-formed web address is
// handed to the browser, never a file or another scheme's handler.
void openFeedLink(const QString& link)
{
    static const Base::Logger<TandrelBase::AppTandrelChannel, UserNotificationCenter> logger;
    QString withParams = link;
    if (Feedback::UrlParams* params = Feedback::UrlParams::instance())
        withParams = params->addParams(link, Feedback::UrlParams::LocaleOption);
    // Parsed after the parameters are added, so the checks see exactly what the browser would get.
    // An address without a scheme, such as a bare host name, parses as a relative path with no
    // host and is refused.
    const QUrl url(withParams, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != "http" && scheme != "https"))
    {
        logger.write(QStringLiteral("Refused to open message link: %1").arg(withParams),
                     Base::Log::WarningLevel);
        return;
    }
    QDesktopServices::openUrl(url);
}

} // namespace

// The model is built from list_, so list_ must be declared before model_ in the class.
UserNotificationCenter::UserNotificationCenter(SoundPlayer sound)
    : list_(new Base::NotifyList), model_(new Base::NotifyListModel(list_, QStringList())),
      sound_(std::move(sound))
{
    const QSettings settings;
    // Without a stored choice, system notifications start enabled wherever the platform offers
    // them.
    systemEnabled_ =
        settings.value(kSystemNotificationsKey, Gui::SystemNotificationCenter::instance()->isAvailable())
            .toBool();
    soundEnabled_ = settings.value(kNotificationSoundKey, false).toBool();
}

UserNotificationCenter::~UserNotificationCenter()
{
    // The model works on the list, so it goes first.
    delete model_;
    delete list_;
}

QSharedPointer<UserNotificationCenter> UserNotificationCenter::initialize(SoundPlayer sound)
{
    QSharedPointer<UserNotificationCenter> centre(new UserNotificationCenter(std::move(sound)));
    centreInstance() = centre;
    return centre;
}

// The strong reference ends with this statement, so the raw pointer is good only while the owner
// keeps the centre; it is null before initialize() and after the centre is gone.
UserNotificationCenter* UserNotificationCenter::instance()
{
    return centreInstance().toStrongRef().data();
}

void UserNotificationCenter::registerQmlTypes()
{
    qmlRegisterUncreatableMetaObject(NotificationType::staticMetaObject, "velquor.notification", 1, 0,
                                     "NotificationType",
                                     QStringLiteral("Cant'create Notification::NotificationType enum!"));
    qmlRegisterSingletonType<UserNotificationCenter>("velquor.notification", 1, 0, "UserNotificationCenter",
                                                     [](QQmlEngine*, QJSEngine*) -> QObject*
                                                     {
                                                         UserNotificationCenter* centre = instance();
                                                         // The engine would otherwise take ownership of the
                                                         // singleton and delete an object that a shared
                                                         // pointer already owns.
                                                         if (centre)
                                                             QQmlEngine::setObjectOwnership(
                                                                 centre, QQmlEngine::CppOwnership);
                                                         return centre;
                                                     });
}

void UserNotificationCenter::pushNotification(const QSharedPointer<UserNotification>& notification,
                                              const QString& key)
{
    if (!notification)
        return;
    // No focus window means the user is working elsewhere, so the system notification is shown in
    // addition to the listed one.
    const bool system = QGuiApplication::focusWindow() == nullptr && systemEnabled_;
    if (system)
        Gui::SystemNotificationCenter::instance()->deliver(notification->systemNotification());
    const QString label = createNotificationAnalytics(*notification, key, system);

    // Connected before listing, so a view that reacts at once to the new row finds the handlers in
    // place.
    connectNotification(notification);
    list_->prepend(notification);

    if (!notification->isPinned())
    {
        // The timer holds a strong reference, so the notification outlives an earlier close until
        // the delay ends. By then the centre has disconnected from it and the late signal has no
        // effect here.
        QSharedPointer<UserNotification> held = notification;
        QTimer::singleShot(closeDelay_, Qt::CoarseTimer, this,
                           [held] { emit held->aboutToClose(QStringLiteral("TimerEnd")); });
    }
    // Pushing a second notification under the same key redirects the key to it; the older one
    // stays listed but can no longer be closed by key.
    if (!key.isEmpty())
        keys_.insert(key, notification);
    if (soundEnabled_ && !audioFilePath_.isEmpty())
        sound_.play(audioFilePath_);
    sendEvent(QStringLiteral("Show"), label);
}

bool UserNotificationCenter::contains(const QString& key) const
{
    return keys_.contains(key);
}

// Only asks for closing; the entry leaves keys_ in notificationAboutToClose.
void UserNotificationCenter::closeNotification(const QString& key)
{
    const auto found = keys_.constFind(key);
    if (found == keys_.constEnd())
        return;
    if (const QSharedPointer<UserNotification> notification = found.value().toStrongRef())
        notification->close();
}

void UserNotificationCenter::setSystemNotificationsEnabled(bool on)
{
    // Where the platform has no system notifications, the request is dropped and the stored choice
    // stays as it was.
    if (on == systemEnabled_ || !Gui::SystemNotificationCenter::instance()->isAvailable())
        return;
    systemEnabled_ = on;
    QSettings().setValue(kSystemNotificationsKey, on);
}

void UserNotificationCenter::setNotificationSoundEnabled(bool on)
{
    if (on == soundEnabled_)
        return;
    soundEnabled_ = on;
    QSettings().setValue(kNotificationSoundKey, on);
}

void UserNotificationCenter::setAudioFilePath(const QString& path)
{
    audioFilePath_ = path;
}

void UserNotificationCenter::onMessageReceived(const Feedback::Message& message)
{
    // Drops a repeat only while the first is open, because closing frees the id. Messages with an
    // empty id are never stored in keys_, so each of them is shown.
    if (keys_.contains(message.id))
        return;
    UserNotificationParams params;
    params.type = NotificationType::Web;
    params.title = message.title;
    params.description = message.content;
    params.pin = true;
    if (!message.actions.isEmpty())
    {
        // Only the first action of a message is offered; the link is copied into the handler
        // because the message may be gone when it is triggered.
        const Feedback::MessageAction& first = message.actions.first();
        const QString link = first.url;
        params.action = UserNotificationAction(
            first.title, std::make_unique<Base::Action>([link] { openFeedLink(link); }), true);
    }
    sendEvent(QStringLiteral("MessageShow"), message.title + '|' + message.id);
    pushNotification(UserNotification::create(std::move(params)), message.id);
}

void UserNotificationCenter::notificationAboutToClose(const QString& reason)
{
    const QSharedPointer<UserNotification> notification = listed(sender());
    if (!notification)
        return;
    const QString key = keyOf(notification.data());
    // Freed at the request to close, not at removal, so the key can be used again while the old
    // notification is still listed.
    if (!key.isEmpty())
        keys_.remove(key);
    // Has three fields even without a key: a "Saved" notification that timed out gives
    // "Saved|TimerEnd|".
    sendEvent(QStringLiteral("Close"), QStringList{notification->title(), reason, key}.join('|'));
}

void UserNotificationCenter::notificationCloseTriggered()
{
    // This strong reference keeps the sender alive through the slot, even if the list held the
    // last one.
    const QSharedPointer<UserNotification> notification = listed(sender());
    if (!notification)
        return;
    disconnectNotification(notification);
    list_->remove(list_->indexOf(notification.data()));
}

void UserNotificationCenter::notificationActionTriggered()
{
    // The sender here is the action, not the notification, so the list is searched for its owner.
    // With closeOnTrigger the close request has run first and freed the key, so the label then
    // ends in an empty key.
    QObject* action = sender();
    for (const Base::NotifyList::Item& item : qAsConst(*list_))
    {
        const auto notification = qSharedPointerObjectCast<UserNotification>(item);
        if (notification && notification->action() == action)
        {
            sendEvent(QStringLiteral("Triggered"), notification->title() + '|' + keyOf(notification.data()));
            return;
        }
    }
}

void UserNotificationCenter::connectNotification(const QSharedPointer<UserNotification>& notification)
{
    connect(notification.data(), &UserNotification::aboutToClose, this,
            &UserNotificationCenter::notificationAboutToClose);
    connect(notification.data(), &UserNotification::closeTriggered, this,
            &UserNotificationCenter::notificationCloseTriggered);
    if (Base::Action* action = notification->action())
        connect(action, &Base::Action::triggered, this, &UserNotificationCenter::notificationActionTriggered);
}

// Must mirror connectNotification; a connection left here would let a removed notification still
// call the centre.
void UserNotificationCenter::disconnectNotification(const QSharedPointer<UserNotification>& notification)
{
    disconnect(notification.data(), &UserNotification::aboutToClose, this,
               &UserNotificationCenter::notificationAboutToClose);
    disconnect(notification.data(), &UserNotification::closeTriggered, this,
               &UserNotificationCenter::notificationCloseTriggered);
    if (Base::Action* action = notification->action())
        disconnect(action, &Base::Action::triggered, this,
                   &UserNotificationCenter::notificationActionTriggered);
}

// Absent parts are skipped, so positions vary: a pinned "Saved" with sound on and key "k1" gives
// "Saved|pinned|sound|k1". The sound part reflects the setting, not whether a file was played.
QString UserNotificationCenter::createNotificationAnalytics(const UserNotification& notification,
                                                            const QString& key, bool system) const
{
    QStringList parts{notification.title()};
    if (notification.isPinned())
        parts << QStringLiteral("pinned");
    if (soundEnabled_)
        parts << QStringLiteral("sound");
    if (system)
        parts << QStringLiteral("system");
    if (!key.isEmpty())
        parts << key;
    return parts.join('|');
}

// Turns a raw sender into its shared pointer. Null or unlisted objects give an empty pointer,
// which the handlers take as a signal to ignore.
QSharedPointer<UserNotification> UserNotificationCenter::listed(QObject* object) const
{
    const int index = object ? list_->indexOf(object) : -1;
    return index < 0 ? QSharedPointer<UserNotification>() : list_->at<UserNotification>(index);
}

QString UserNotificationCenter::keyOf(const UserNotification* notification) const
{
    for (auto it = keys_.constBegin(); it != keys_.constEnd(); ++it)
    {
        // An entry whose notification is gone yields null and so cannot match a live one.
        if (it.value().toStrongRef().data() == notification)
            return it.key();
    }
    return QString();
}

} // namespace Notification
