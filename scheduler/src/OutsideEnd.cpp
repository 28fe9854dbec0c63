#include "OutsideEnd.h"

#include <atomic>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWindow>

#include <xcb/xcb.h>

#include <Base/Log.h>
#include <Mvvm/Qml/Dialog.h>

namespace Scheduler
{

namespace
{

const int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pair from the signal handler to the event loop; the handler may only
// write. Atomic: the handler runs on any thread, also while the run ends.
std::atomic<int> signalPipe[2] = {{-1}, {-1}};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler needs a lock-free descriptor");
// The ending signals so far. The first asks for the orderly end; once the
// event loop has ended nothing reads the pair, so a second Ctrl+C or
// SIGTERM, from a person whose shutdown seems stuck, ends the process there
// and then. A terminal that hangs up may send SIGHUP twice (the kernel and
// the shell): that one never insists.
std::atomic<int> endingSignals{0};

void onEndingSignal(int number)
{
    if (endingSignals.fetch_add(1) > 0 && number != SIGHUP)
    {
        // Ended by the signal itself, as a terminal expects: the signal is
        // blocked while its handler runs and strikes as the handler returns.
        ::signal(number, SIG_DFL);
        ::raise(number);
        return;
    }
    const int saved = errno;
    const char byte = char(number);
    const int to = signalPipe[1].load();
    if (to >= 0)
    {
        const ssize_t written = ::write(to, &byte, 1);
        (void)written;
    }
    errno = saved;
}

QString signalName(int number)
{
    switch (number)
    {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(number);
    }
}

QWindow* mainWindowOf()
{
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->property("dialogType").toInt() == Mvvm::Qml::Dialog::MainWindow)
            return window;
    return nullptr;
}

} // namespace

OutsideEnd::OutsideEnd()
{
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0)
    {
        signalPipe[0] = pair[0];
        signalPipe[1] = pair[1];
        // A burst of signals never blocks the handler on a full buffer.
        ::fcntl(pair[1], F_SETFL, O_NONBLOCK);
        notifier_ = std::make_unique<QSocketNotifier>(pair[0], QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this,
                [this]
                {
                    char byte = 0;
                    if (::read(signalPipe[0].load(), &byte, 1) == 1)
                        end(QStringLiteral("The run ends on %1").arg(signalName(byte)));
                });
        struct sigaction action = {};
        action.sa_handler = onEndingSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int number : kEndingSignals)
            ::sigaction(number, &action, nullptr);
    }
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QCoreApplication::instance()->installNativeEventFilter(this);
}

OutsideEnd::~OutsideEnd()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    // From here on these signals end the process at once, as before the run.
    for (const int number : kEndingSignals)
        ::signal(number, SIG_DFL);
    notifier_.reset();
    for (std::atomic<int>& end : signalPipe)
    {
        const int descriptor = end.exchange(-1);
        if (descriptor >= 0)
            ::close(descriptor);
    }
}

bool OutsideEnd::nativeEventFilter(const QByteArray& eventType, void* message, long*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if (event->response_type == 0)
    {
        // Qt's own requests as it lets go of the window the server destroyed
        // (its helper child went with it) fail, harmlessly: no warning.
        const auto* error = reinterpret_cast<const xcb_generic_error_t*>(event);
        return vanished_ && error->error_code == XCB_WINDOW &&
               (error->resource_id == vanished_ || error->major_code == XCB_DESTROY_WINDOW);
    }
    if ((event->response_type & ~0x80) != XCB_DESTROY_NOTIFY)
        return false;
    const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
    QWindow* window = mainWindowOf();
    // winId() would make a window that has none.
    if (!window || !window->handle() || destroyed->window != xcb_window_t(window->winId()))
        return false;
    vanished_ = destroyed->window;
    end(QStringLiteral("The run ends: the X server destroyed the main window"));
    // Qt would still draw into the vanished window (an expose already queued)
    // and bind it once more when the scene graph is torn down at exit. Mesa's
    // software GL then sizes its buffers from a failed XGetGeometry, garbage,
    // and crashes or corrupts the heap. Without its platform window the
    // QQuickWindow draws nothing and its teardown binds an offscreen surface,
    // as after a close. Now, not queued: the queued expose comes first.
    window->destroy();
    return true;
}

void OutsideEnd::end(const QString& why)
{
    if (ending_)
        return;
    ending_ = true;
    Base::Log::write(why, Base::Log::InfoLevel);
    // As the window's close keeps it (a hidden window keeps the last one).
    if (QWindow* window = mainWindowOf())
        if (window->isVisible())
            Mvvm::Qml::Dialog::rememberMainWindow(window);
    QCoreApplication::quit();
}

} // namespace Scheduler
