#pragma once

// The ends of a run that come from outside its window: SIGTERM (a session
// that ends, `kill`), SIGINT (Ctrl+C in its terminal), SIGHUP (the terminal
// closed) and the X server destroying the main window (as `xdotool
// windowclose` does). Each ends the run as Quit does: through the event
// loop, the main window's place kept for the next start, so that the engine
// stops as it does at a quit. A second SIGINT or SIGTERM ends the process
// at once, wherever its shutdown is. One per process, made before the main
// window shows (a signal that comes before the event loop runs waits for
// it).

#include <memory>

#include <QAbstractNativeEventFilter>
#include <QObject>

class QSocketNotifier;

namespace Scheduler
{

class OutsideEnd : public QObject, public QAbstractNativeEventFilter
{
public:
    OutsideEnd();
    ~OutsideEnd() override;
    OutsideEnd(const OutsideEnd&) = delete;
    OutsideEnd& operator=(const OutsideEnd&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, long* result) override;

private:
    // Keeps the main window's place, then leaves the event loop.
    void end(const QString& why);

    std::unique_ptr<QSocketNotifier> notifier_;
    bool ending_ = false;
    // The main window once the X server destroyed it (an xcb_window_t).
    unsigned vanished_ = 0;
};

} // namespace Scheduler
