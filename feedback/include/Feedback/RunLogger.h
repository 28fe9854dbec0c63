#pragma once

// Counts the application's runs in the settings, sends the start-up events
// and opens the thanks page once the running version is newer than the one
// that ran last.

namespace Feedback
{

class RunLogger
{
public:
    // Once per start, after the main window is shown. thanksPage: false in
    // a run the updater started after an update.
    static void initialize(bool thanksPage, bool events);
    // The stored count of earlier runs (never below 0), read at the first
    // call and kept for the rest of the run.
    static int runCount();

private:
    RunLogger() = delete;
};

} // namespace Feedback
