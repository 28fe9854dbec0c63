#include "OutsideEnd.h"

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

// The signal handler's end of the pipe to the event loop: it may only write.
int signalPipe[2] = {-1, -1};

void onTerminate(int)
{
    const char byte = 1;
    const ssize_t written = ::write(signalPipe[1], &byte, 1);
    (void)written;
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
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0)
    {
        ::fcntl(signalPipe[1], F_SETFL, O_NONBLOCK);
        notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
        connect(notifier_.get(), &QSocketNotifier::activated, this,
                [this]
                {
                    char byte = 0;
                    const ssize_t read = ::read(signalPipe[0], &byte, 1);
                    (void)read;
                    end("SIGTERM");
                });
        struct sigaction action = {};
        action.sa_handler = onTerminate;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
    }
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        QCoreApplication::instance()->installNativeEventFilter(this);
}

OutsideEnd::~OutsideEnd()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    // From here on SIGTERM ends the process at once, as before the run.
    ::signal(SIGTERM, SIG_DFL);
    notifier_.reset();
    for (int& end : signalPipe)
    {
        if (end >= 0)
            ::close(end);
        end = -1;
    }
}

bool OutsideEnd::nativeEventFilter(const QByteArray& eventType, void* message, long*)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_DESTROY_NOTIFY)
        return false;
    const auto* destroyed = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
    QWindow* window = mainWindowOf();
    // winId() would make a window that has none.
    if (window && window->handle() && destroyed->window == xcb_window_t(window->winId()))
        end("the X server destroyed the main window");
    return false;
}

void OutsideEnd::end(const char* why)
{
    if (ending_)
        return;
    ending_ = true;
    Base::Log::write(QStringLiteral("The run ends: %1").arg(QLatin1String(why)), Base::Log::WarningLevel);
    // As the window's close keeps it (a window never shown keeps the last one).
    if (QWindow* window = mainWindowOf())
        if (window->isVisible() && window->windowState() == Qt::WindowNoState)
            Mvvm::Qml::Dialog::setMainWindowRect(window->geometry());
    QCoreApplication::quit();
}

} // namespace Scheduler
