#pragma once

// The scheduler's start-up: everything main() does, so that tests run the
// same road as the program.

#include <chrono>
#include <functional>

#include <QString>
#include <QStringList>

#include <Base/NetworkReachability.h>
#include <Feedback/MessageCenter.h>
#include <TandrelBase/ViewModel/Timing.h>

class QIcon;

namespace Scheduler
{

// What a test build of the program hands to its start; the program itself
// runs with these defaults.
struct RunOptions
{
    // The account screens' delays.
    TandrelBase::ViewModel::Timing timing;
    // When the message centre downloads its feed.
    Feedback::MessageCenterTiming messages;
    // When the first automatic update check runs.
    std::chrono::milliseconds firstUpdateCheck{10000};
    // How often the network is probed while it answers; the first probe
    // comes one period after the start.
    std::chrono::milliseconds reachabilityPeriod{Base::NetworkReachability::kReachablePeriod};
    // How an installer run starts the installed program at its end (false:
    // it could not); unset: started detached.
    std::function<bool(const QString& program, const QStringList& arguments)> restart;
};

// The window icon: the program's one picture (the About box's) at each size
// it is drawn at. Needs the "image" resources.
QIcon applicationIcon();

// What start-up registers for QML itself once the modules' routines have
// run: the feedback's "Communication", then the dialog host's settings, then
// the notification types and the location picker.
void registerStartupTypes();

// Parses the command line, keeps one running copy, starts the services and
// the main window, runs the event loop and tears everything down. Returns
// the process's exit code.
int run(int argc, char** argv, const RunOptions& options = RunOptions());

} // namespace Scheduler
