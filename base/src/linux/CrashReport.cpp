/*
 * Writes a short text report when one of five fatal signals hits the process, and can set an
 * earlier report aside. initialize() must run first: it stores the report's path, sets up a
 * separate stack and installs onCrash(), which later works from that stored state without Qt. The
 * report goes to one fixed file that the next crash empties, so a report is kept only if backup()
 * renames it before then.
 */
#include "Base/CrashReport.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "Base/FileSystem.h"

namespace Base
{
namespace Windows
{

namespace
{

// Everything the handler needs is prepared here, before any crash: it may
// neither allocate nor call into Qt.
char reportPath[4096];
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
// Room for the handler even when the crash was a stack overflow.
alignas(16) char alternateStack[128 * 1024];
constexpr int kMaxFrames = 64;

// The folder shared by path() and backup(); the temporary folder stands in when no data location
// comes back.
QString directory()
{
    const QString data = FileSystem::location(QStandardPaths::DataLocation, true, true);
    return data.isEmpty() ? QDir::tempPath() : data;
}

const char* signalName(int signal)
{
    switch (signal)
    {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    default:
        return "signal";
    }
}

// write() may take only part of the text, so the rest is offered again until none is left; an
// error ends the attempt.
void writeText(int fd, const char* text)
{
    size_t left = std::strlen(text);
    while (left > 0)
    {
        const ssize_t written = ::write(fd, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= size_t(written);
    }
}

// Digits come out lowest first, so the buffer is filled from its end: 26 in base 16 stores "a",
// then "1", and is written as "1a". The loop runs at least once, so 0 gives "0". A 64-bit value
// needs at most 20 decimal digits, within the 31 available.
void writeNumber(int fd, unsigned long long value, unsigned base)
{
    char digits[32];
    int at = int(sizeof(digits));
    digits[--at] = '\0';
    do
    {
        digits[--at] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0 && at > 0);
    writeText(fd, digits + at);
}

void onCrash(int signal, siginfo_t* info, void*)
{
    const int saved = errno;
    const int fd = ::open(reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0)
    {
        writeText(fd, "Crash report\nSignal: ");
        writeNumber(fd, unsigned(signal), 10);
        writeText(fd, " (");
        writeText(fd, signalName(signal));
        writeText(fd, ")\nFault address: 0x");
        writeNumber(fd, reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr), 16);
        writeText(fd, "\nThread: ");
        writeNumber(fd, static_cast<unsigned long long>(::syscall(SYS_gettid)), 10);
        writeText(fd, "\nBacktrace:\n");
        void* frames[kMaxFrames];
        const int count = ::backtrace(frames, kMaxFrames);
        ::backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    errno = saved;
    // SA_RESETHAND restored the default action: the signal, raised again and
    // delivered when this handler returns, ends the process as usual. A
    // fault comes back anyway when its instruction runs again.
    ::raise(signal);
}

} // namespace

QString WinCoreDump::path()
{
    return QDir::cleanPath(directory() + QDir::separator() + QStringLiteral("dump.log"));
}

void WinCoreDump::initialize()
{
    const QByteArray file = QFile::encodeName(path());
    // A path of 4095 bytes still fits with its NUL; a longer one returns before any handler is
    // installed.
    if (file.size() >= int(sizeof(reportPath)))
        return;
    std::memcpy(reportPath, file.constData(), size_t(file.size()) + 1);

    // The first backtrace() loads the unwinder, which allocates: not in the handler.
    void* frames[1];
    ::backtrace(frames, 1);

    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof(alternateStack);
    ::sigaltstack(&stack, nullptr);

    struct sigaction action
    {
    };
    action.sa_sigaction = onCrash;
    // SA_ONSTACK runs the handler on the alternate stack, which sigaltstack() sets for the calling
    // thread only.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

bool WinCoreDump::exists()
{
    const QFileInfo info(path());
    return info.exists() && info.isFile();
}

void WinCoreDump::backup()
{
    backup(QDateTime::currentDateTime());
}

void WinCoreDump::backup(const QDateTime& at)
{
    if (!exists())
        return;
    const QString stamp = at.toString(QStringLiteral("yyyy.MM.dd_hh.mm.ss.zzz"));
    const QString folder = directory();
    const QString source = QDir::cleanPath(folder + QDir::separator() + QStringLiteral("dump.log"));
    const QString target = QDir::cleanPath(folder + QDir::separator() + QStringLiteral("dump_") + stamp +
                                           QStringLiteral(".log"));
    // rename() does not overwrite an existing target. When it fails, the report is deleted rather
    // than left for exists() to find again.
    if (!QFile::rename(source, target))
        QDir().remove(path());
}

} // namespace Windows
} // namespace Base
