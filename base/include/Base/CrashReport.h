#pragma once

// The crash report "dump.log" in the per-user data folder (the temporary
// folder when there is none): initialize() arms a handler that writes it
// when the process dies of SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT; the
// next run finds it and moves it aside. GUI thread, at start-up.
// The class keeps the name its callers know; here it is a signal handler.

#include <QString>

class QDateTime;

namespace Base
{
namespace Windows
{

class WinCoreDump
{
public:
    static QString path();
    // Once, after logging is set up. The handler writes the signal, the
    // fault address, the thread and a backtrace, then lets the signal end
    // the process as it would have.
    static void initialize();
    // Only a file counts.
    static bool exists();
    // Renames the report to "dump_<yyyy.MM.dd_hh.mm.ss.zzz>.log" of the
    // current local time (or `at`); deletes it when that fails, for example
    // when a backup of the same millisecond exists.
    static void backup();
    static void backup(const QDateTime& at);
};

} // namespace Windows
} // namespace Base
