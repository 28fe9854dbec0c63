#pragma once

// Hands notifications to the desktop's notification service
// (org.freedesktop.Notifications on the session bus). Where no service
// answers, the centre reports itself unavailable and delivers nothing.

#include <memory>

#include <QImage>
#include <QMetaType>
#include <QObject>
#include <QString>

class QDBusConnection;

namespace Gui
{

struct SystemNotification
{
    QString identifier;
    QString title;
    QString subtitle;
    QString informativeText;
    QImage picture;
    // 0: silent.
    int sound = 0;
    // Seconds; -1 for none: a delivery delay, and how long the service shows it.
    double delay = -1.0;
    double timeout = -1.0;
};

class SystemNotificationCenter : public QObject
{
    Q_OBJECT

public:
    // The process-wide centre on the session bus, created on first use.
    static SystemNotificationCenter* instance();

    // A centre on the given bus.
    explicit SystemNotificationCenter(const QDBusConnection& bus, QObject* parent = nullptr);
    ~SystemNotificationCenter() override;

    // A service answers on the bus.
    Q_INVOKABLE bool isAvailable() const;
    // The service says it plays sounds.
    Q_INVOKABLE bool isSoundSupported() const;
    // Delayed delivery: the desktop service has none.
    Q_INVOKABLE bool isDelaySupported() const;
    // Nothing asks the user on this platform: authorised when available.
    Q_INVOKABLE bool isAuthorized() const;
    Q_INVOKABLE void authorize();
    // Asynchronous; nothing happens without a service.
    Q_INVOKABLE void deliver(const Gui::SystemNotification& notification);

    // How long isAvailable() waits for the service.
    void setTimeout(int milliseconds);

signals:
    // The user clicked one of this centre's notifications.
    void notificationActivated();

private:
    class Impl;
    std::unique_ptr<Impl> d;
};

} // namespace Gui

Q_DECLARE_METATYPE(Gui::SystemNotification)
