#pragma once

// The crash report "dump.log" in the per-user data folder (the temporary
// folder when there is none): initialize() arms a handler that writes it
// when the process dies of SIGSEGV, SIGBUS, SIGILL, SIGFPE or SIGABRT; the
// next run finds it and moves it aside. GUI thread, at start-up.

#include <QString>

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
    // Renames the report to "dump_<yyyy.MM.dd_hh.mm.ss.zzz>.log"; deletes it
    // when that fails.
    static void backup();
};

} // namespace Windows
} // namespace Base
