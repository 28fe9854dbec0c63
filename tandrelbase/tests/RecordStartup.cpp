// Preloaded with the registration recorder into the real program: writes
// each registration to the file REGISTRATION_RECORD names, one line each as
// it happens, and ends the program once its event loop runs with the main
// window shown, that is once its start-up is done.
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include "RegistrationRecorder.h"

namespace
{

int out = -1;

void writeCall(const RegistrationRecorder::Call& call)
{
    const std::string line = call.line() + '\n';
    if (::write(out, line.data(), line.size()) < 0)
        std::abort();
}

// The dialog host's main window (its "dialogType" 3) is the last thing
// start-up shows: a loop running once it is there is the program's own, not
// one that start-up spins while it waits for something.
bool mainWindowShown()
{
    for (QWindow* window : QGuiApplication::topLevelWindows())
        if (window->property("dialogType").toInt() == 3)
            return true;
    return false;
}

void quitOnceRunning()
{
    if (QThread::currentThread()->loopLevel() > 0 && mainWindowShown())
        QCoreApplication::quit();
    else
        QTimer::singleShot(10, QCoreApplication::instance(), quitOnceRunning);
}

// Runs while the application object is built.
void armQuit()
{
    QTimer::singleShot(0, QCoreApplication::instance(), quitOnceRunning);
}

struct Start
{
    Start()
    {
        const char* path = std::getenv("REGISTRATION_RECORD");
        if (!path)
            return;
        out = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0)
            std::abort();
        for (const RegistrationRecorder::Call& call : RegistrationRecorder::recorded())
            writeCall(call);
        RegistrationRecorder::setSink(writeCall);
        qAddPreRoutine(armQuit);
    }
} start;

} // namespace
