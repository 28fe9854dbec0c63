// A child process for the platform service tests: dies in the ways a crash
// report must survive, and answers what only a process of its own can.

#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <QCoreApplication>

#include "Base/AutoStart.h"
#include "Base/CrashReport.h"

// Exported (the helper links with -rdynamic) so the report can name them;
// never inlined, so they stay in the backtrace. The sanitizers would stop
// these faults before the hardware does.
extern "C" __attribute__((noinline, no_sanitize_address, no_sanitize_undefined)) void crashByNullWrite()
{
    volatile int* volatile target = nullptr;
    *target = 1;
    asm volatile("" ::: "memory");
}

extern "C" __attribute__((noinline, no_sanitize_undefined)) int crashByDivision(volatile int divisor)
{
    volatile int dividend = 7;
    const int result = dividend / divisor;
    asm volatile("" ::: "memory");
    return result;
}

extern "C" __attribute__((noinline, no_sanitize_address)) int crashByOverflow(int depth)
{
    volatile char frame[4096];
    frame[0] = char(depth);
    // Never true before the stack runs out; keeps the compiler from calling this endless.
    if (depth < 0)
        return 0;
    const int deeper = crashByOverflow(depth + 1);
    return deeper + frame[0];
}

extern "C" __attribute__((noinline)) void crashByAbort()
{
    // Through a plain pointer: a direct call to the noreturn abort() would
    // leave a return address past this function's end.
    void (*volatile abortNow)() = std::abort;
    abortNow();
    asm volatile("" ::: "memory");
}

int main(int argc, char** argv)
{
    // No core files from the deliberate crashes.
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);

    QCoreApplication::setOrganizationName(QStringLiteral("Velquor Test"));
    QCoreApplication::setApplicationName(QStringLiteral("base-services-helper"));
    QCoreApplication application(argc, argv);
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();

    if (command == "autostarted")
    {
        std::printf("%d\n", Base::AutoStart::isAutoStarted() ? 1 : 0);
        return 0;
    }

    Base::Windows::WinCoreDump::initialize();
    std::printf("%s\n", qPrintable(Base::Windows::WinCoreDump::path()));
    std::fflush(stdout);
    if (command == "null")
        crashByNullWrite();
    else if (command == "abort")
        crashByAbort();
    else if (command == "fpe")
        return crashByDivision(0);
    else if (command == "thread")
        std::thread(crashByNullWrite).join();
    else if (command == "overflow")
        return crashByOverflow(0);
    return 0;
}
