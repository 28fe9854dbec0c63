/*
 * Shows desktop notifications through the freedesktop notification service on D-Bus. A delivery is
 * sent without waiting; the reply brings the id the service gave it, which is kept so that later
 * signals can be matched and a later notification with the same identifier can replace the earlier
 * one. A click on a known notification comes back as notificationActivated(), and a closing signal
 * makes the id forgotten. Questions about what the service can do block the caller until the
 * answer or the timeout.
 */
#include "Gui/SystemNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QHash>
#include <QSet>

namespace Gui
{

namespace
{

const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";
// The action a click on the notification's body invokes.
const char* const kDefaultAction = "default";

// The "image-data" hint: raw RGBA rows.
struct ImageData
{
    QImage image;
};

QDBusArgument& operator<<(QDBusArgument& argument, const ImageData& data)
{
    // Converted first, because the fields below describe exactly this layout: alpha present, 8
    // bits per sample, 4 channels. An image of 2 by 2 pixels has rows of 8 bytes and 16 bytes of
    // data.
    const QImage image = data.image.convertToFormat(QImage::Format_RGBA8888);
    argument.beginStructure();
    argument << image.width() << image.height() << int(image.bytesPerLine()) << true << 8 << 4
             << QByteArray(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes()));
    argument.endStructure();
    return argument;
}

// Registering the type with D-Bus needs both directions. Images are only sent here, so reading
// leaves the target as it is.
const QDBusArgument& operator>>(const QDBusArgument& argument, ImageData&)
{
    return argument;
}

} // namespace

} // namespace Gui

// The macro has to stand outside any namespace and before the first QVariant that holds the type,
// so the namespace is closed and opened again around it.
Q_DECLARE_METATYPE(Gui::ImageData)

namespace Gui
{

class SystemNotificationCenter::Impl : public QObject
{
    Q_OBJECT

public:
    Impl(const QDBusConnection& connection, SystemNotificationCenter* owner) : bus(connection), centre(owner)
    {
        // Must come before an image is sent: D-Bus can marshal a custom type inside a variant only
        // once it is registered.
        qDBusRegisterMetaType<ImageData>();
        // The bus connection takes slots by their text signature, so a change to the parameters of
        // a slot must be repeated in its SLOT().
        bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                    SLOT(onNotificationClosed(uint, uint)));
    }

    // Empty when no service answers in time.
    QStringList capabilities(bool* answered) const
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
        QDBusPendingReply<QStringList> reply = bus.asyncCall(call, timeout);
        // Blocks the calling thread, but no longer than the timeout of the call, 2000 ms unless
        // setTimeout() changed it.
        reply.waitForFinished();
        *answered = reply.isValid();
        return reply.isValid() ? reply.value() : QStringList();
    }

    void notify(const SystemNotification& notification)
    {
        QString body = notification.subtitle;
        // The line break goes in only between two texts: "A" and "B" give two lines, while an
        // empty subtitle leaves just "B".
        if (!body.isEmpty() && !notification.informativeText.isEmpty())
            body += QLatin1Char('\n');
        body += notification.informativeText;
        QVariantMap hints;
        if (!notification.picture.isNull())
            hints.insert(QStringLiteral("image-data"), QVariant::fromValue(ImageData{notification.picture}));
        if (notification.sound == 0)
            hints.insert(QStringLiteral("suppress-sound"), true);
        // The service counts in milliseconds, so 2 becomes 2000. A negative timeout becomes -1,
        // which leaves the time to the service.
        const int expire = notification.timeout < 0 ? -1 : int(notification.timeout * 1000);
        // An unknown identifier gives 0, which asks the service for a new notification instead of
        // a replacement.
        const uint replaces = replacing.value(notification.identifier);

        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        // The order and types of the arguments are fixed by the Notify method. Actions go as pairs
        // of key and label, so the empty string is the label of the default action.
        call << QCoreApplication::applicationName() << replaces << QString() << notification.title << body
             << QStringList{QString::fromLatin1(kDefaultAction), QString()} << hints << expire;
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
        // Copied for the lambda, which runs after the caller's notification may be gone.
        const QString identifier = notification.identifier;
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this, identifier](QDBusPendingCallWatcher* finished)
                {
                    QDBusPendingReply<uint> reply = *finished;
                    finished->deleteLater();
                    // After a failed call there is no id to remember.
                    if (!reply.isValid())
                        return;
                    shown.insert(reply.value());
                    // A notification without an identifier can still be activated but is not
                    // replaced later.
                    if (!identifier.isEmpty())
                        replacing.insert(identifier, reply.value());
                });
    }

    QDBusConnection bus;
    SystemNotificationCenter* centre;
    int timeout = 2000;
    // Ours among the service's notifications, until it closes them.
    QSet<uint> shown;
    // The latest id the service gave for an identifier.
    QHash<QString, uint> replacing;

private slots:
    void onActionInvoked(uint id, const QString& action)
    {
        // The signal names a notification by id alone, so ids not in the set are ignored, as are
        // actions other than the default.
        if (shown.contains(id) && action == QLatin1String(kDefaultAction))
            emit centre->notificationActivated();
    }

    void onNotificationClosed(uint id, uint)
    {
        shown.remove(id);
        // The map is keyed by identifier, so the id has to be searched among the values. erase()
        // returns the next entry, which keeps the loop valid while it removes.
        for (auto it = replacing.begin(); it != replacing.end();)
            it = it.value() == id ? replacing.erase(it) : std::next(it);
    }
};

SystemNotificationCenter* SystemNotificationCenter::instance()
{
    static SystemNotificationCenter* centre = []
    {
        auto* created = new SystemNotificationCenter(QDBusConnection::sessionBus());
        // Gone with the application object, before the bus connection is.
        if (QCoreApplication::instance())
            QObject::connect(QCoreApplication::instance(), &QObject::destroyed,
                             [created] { delete created; });
        return created;
    }();
    return centre;
}

SystemNotificationCenter::SystemNotificationCenter(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), d(new Impl(bus, this))
{
    // Registered by name, so that the type can also travel in queued signals that spell it this
    // way.
    qRegisterMetaType<SystemNotification>("Gui::SystemNotification");
}

SystemNotificationCenter::~SystemNotificationCenter() = default;

bool SystemNotificationCenter::isAvailable() const
{
    bool answered = false;
    // Asks the service for its capabilities just to see whether it replies; the list itself is
    // dropped. The call can block for the whole timeout.
    d->capabilities(&answered);
    return answered;
}

bool SystemNotificationCenter::isSoundSupported() const
{
    bool answered = false;
    // Without an answer the list is empty, so the result is false.
    return d->capabilities(&answered).contains(QStringLiteral("sound"));
}

bool SystemNotificationCenter::isDelaySupported() const
{
    return false;
}

bool SystemNotificationCenter::isAuthorized() const
{
    // There is no permission to ask for here, so a service that answers counts as consent, and
    // authorize() has nothing to do.
    return isAvailable();
}

void SystemNotificationCenter::authorize() {}

void SystemNotificationCenter::deliver(const SystemNotification& notification)
{
    // Without a bus connection the notification is dropped silently.
    if (d->bus.isConnected())
        d->notify(notification);
}

void SystemNotificationCenter::setTimeout(int milliseconds)
{
    // Bounds the capability queries; the sending of notifications does not use it.
    d->timeout = milliseconds;
}

} // namespace Gui

#include "SystemNotificationCenter.moc"
