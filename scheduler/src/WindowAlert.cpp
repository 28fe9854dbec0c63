#include "WindowAlert.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

namespace Scheduler
{

namespace
{

// ICCCM's WM_HINTS: nine 32-bit fields, flags first; bit 8 is urgency.
constexpr std::uint32_t kUrgencyHint = 1u << 8;
constexpr int kHintFields = 9;

void setUrgency(unsigned long window, bool urgent)
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
    {
        xcb_disconnect(connection);
        return;
    }
    std::uint32_t hints[kHintFields] = {};
    const auto cookie = xcb_get_property(connection, 0, xcb_window_t(window), XCB_ATOM_WM_HINTS,
                                         XCB_ATOM_WM_HINTS, 0, kHintFields);
    if (xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr))
    {
        const int length = xcb_get_property_value_length(reply);
        std::memcpy(hints, xcb_get_property_value(reply), std::min<int>(length, sizeof(hints)));
        std::free(reply);
    }
    const std::uint32_t flags = urgent ? (hints[0] | kUrgencyHint) : (hints[0] & ~kUrgencyHint);
    if (flags == hints[0])
    {
        xcb_disconnect(connection);
        return;
    }
    hints[0] = flags;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window), XCB_ATOM_WM_HINTS,
                        XCB_ATOM_WM_HINTS, 32, kHintFields, hints);
    xcb_flush(connection);
    xcb_disconnect(connection);
}

// Monotonic milliseconds.
qint64 now()
{
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

} // namespace

void alertWindow(QWindow* window, int msec)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    setUrgency(window->winId(), true);
    // Qt rewrites the same property from its own connection when it shows,
    // raises or changes the state of the window, and under load that may
    // reach the server after ours: the hint is kept up until the alert ends.
    // A second alert meanwhile extends the first.
    const QString name = QStringLiteral("urgencyKeeper");
    auto* keeper = window->findChild<QTimer*>(name, Qt::FindDirectChildrenOnly);
    if (!keeper)
    {
        keeper = new QTimer(window);
        keeper->setObjectName(name);
        keeper->setInterval(250);
        const QPointer<QWindow> alerted(window);
        QObject::connect(keeper, &QTimer::timeout, keeper,
                         [keeper, alerted]
                         {
                             const bool over = now() >= keeper->property("until").toLongLong();
                             if (alerted)
                                 setUrgency(alerted->winId(), !over);
                             if (over)
                                 keeper->deleteLater();
                         });
        keeper->start();
    }
    keeper->setProperty("until", now() + msec);
}

} // namespace Scheduler
