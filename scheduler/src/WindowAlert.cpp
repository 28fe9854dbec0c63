#include "WindowAlert.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <QElapsedTimer>
#include <QGuiApplication>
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

// The one connection every change of the hint goes through, kept for the
// run (GUI thread only). A connection's requests reach the server in their
// order; with a connection for each change, a clear could be read by the
// server before the set sent just ahead of it, and the hint stayed for good.
class HintConnection
{
public:
    ~HintConnection()
    {
        if (connection_)
            xcb_disconnect(connection_);
    }

    // Null without an X server; a broken connection is made again.
    xcb_connection_t* get()
    {
        if (connection_ && xcb_connection_has_error(connection_))
        {
            xcb_disconnect(connection_);
            connection_ = nullptr;
        }
        if (!connection_)
        {
            connection_ = xcb_connect(nullptr, nullptr);
            if (xcb_connection_has_error(connection_))
            {
                xcb_disconnect(connection_);
                connection_ = nullptr;
            }
        }
        return connection_;
    }

private:
    xcb_connection_t* connection_ = nullptr;
};

void setUrgency(unsigned long window, bool urgent)
{
    static HintConnection hintConnection;
    xcb_connection_t* connection = hintConnection.get();
    if (!connection)
        return;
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
        return;
    hints[0] = flags;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, xcb_window_t(window), XCB_ATOM_WM_HINTS,
                        XCB_ATOM_WM_HINTS, 32, kHintFields, hints);
    // Done on the server when this returns: Qt's next read of the hints,
    // from its own connection, finds the change.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Monotonic milliseconds.
qint64 now()
{
    QElapsedTimer clock;
    clock.start();
    return clock.msecsSinceReference();
}

// The person has the window before them: the hint has done its work.
bool attended(const QWindow* window)
{
    return window->isExposed() && window->isActive();
}

// The window's one keeper of the hint, made on its first alert and kept
// (stopped) between alerts: one deleted later could be found and extended by
// an alert meanwhile, and the hint would stay for good.
QTimer* keeperOf(QWindow* window)
{
    const QString name = QStringLiteral("urgencyKeeper");
    if (auto* keeper = window->findChild<QTimer*>(name, Qt::FindDirectChildrenOnly))
        return keeper;
    auto* keeper = new QTimer(window);
    keeper->setObjectName(name);
    keeper->setInterval(250);
    // A window closed meanwhile has no X window: none is made for the hint.
    const auto update = [keeper, window]
    {
        const bool over = attended(window) || now() >= keeper->property("until").toLongLong();
        if (over)
            keeper->stop();
        if (window->handle())
            setUrgency(window->winId(), !over);
    };
    QObject::connect(keeper, &QTimer::timeout, keeper, update);
    // Qt ends its own alert when the window becomes active; the hint goes
    // then too, not only when its time is up.
    QObject::connect(window, &QWindow::activeChanged, keeper,
                     [keeper, update]
                     {
                         if (keeper->isActive())
                             update();
                     });
    return keeper;
}

} // namespace

void alertWindow(QWindow* window, int msec)
{
    if (!window || QGuiApplication::platformName() != QLatin1String("xcb") || attended(window))
        return;
    setUrgency(window->winId(), true);
    // Qt rewrites the same property from its own connection when it shows,
    // raises or changes the state of the window, and under load that may
    // reach the server after ours: the hint is kept up until the alert ends
    // or the window is shown and active. A second alert meanwhile extends
    // the first.
    QTimer* keeper = keeperOf(window);
    keeper->setProperty("until", now() + msec);
    keeper->start();
}

} // namespace Scheduler
