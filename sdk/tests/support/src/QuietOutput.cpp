// Linked into every test executable: while a test runs, whatever the process
// writes to standard output and standard error (log channels, the SDK's
// console lines, child processes that inherit the descriptors) goes to a
// temporary file, shown only when the test fails. GoogleTest's own lines
// are printed outside that window. VELQUOR_TEST_VERBOSE=1 turns it off.
// A test that kills the process (an abort, a sanitizer report) still gets
// its output shown: it is what tells why. A test during which
// ThreadSanitizer reported (it lets the process go on) fails, with its
// output shown, however the program is run.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

// Present only in sanitized builds.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace
{

class QuietOutput : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        flushAll();
        buffer_ = std::tmpfile();
        if (!buffer_)
            return;
        savedOut_ = ::dup(STDOUT_FILENO);
        savedErr_ = ::dup(STDERR_FILENO);
        ::dup2(::fileno(buffer_), STDOUT_FILENO);
        ::dup2(::fileno(buffer_), STDERR_FILENO);
        current_ = this;
    }

    // Listeners hear the end of a test in reverse order, so this runs before
    // GoogleTest prints the test's result line.
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        if (!buffer_)
            return;
        current_ = nullptr;
        flushAll();
        ::dup2(savedOut_, STDOUT_FILENO);
        ::dup2(savedErr_, STDERR_FILENO);
        ::close(savedOut_);
        ::close(savedErr_);
        if (!info.result()->Failed() && holdsReport())
            ADD_FAILURE() << "ThreadSanitizer reported during this test";
        if (info.result()->Failed())
            replay();
        std::fclose(buffer_);
        buffer_ = nullptr;
    }

    // Called as the process dies: only plain system calls, as stdio may be
    // locked by the dying thread.
    static void replayOnDeath()
    {
        QuietOutput* const self = current_.exchange(nullptr);
        if (!self)
            return;
        ::dup2(self->savedOut_, STDOUT_FILENO);
        ::dup2(self->savedErr_, STDERR_FILENO);
        writeAll("--- output of the test that ended the process ---\n");
        char chunk[4096];
        off_t offset = 0;
        ssize_t n;
        while ((n = ::pread(::fileno(self->buffer_), chunk, sizeof chunk, offset)) > 0)
        {
            if (::write(STDOUT_FILENO, chunk, static_cast<std::size_t>(n)) < 0)
                break;
            offset += n;
        }
        writeAll("--- end of output ---\n");
    }

    static void onAbort(int signal)
    {
        replayOnDeath();
        ::raise(signal);
    }

    static void installDeathHooks()
    {
        struct sigaction action = {};
        action.sa_handler = &QuietOutput::onAbort;
        action.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigemptyset(&action.sa_mask);
        ::sigaction(SIGABRT, &action, nullptr);
        if (__sanitizer_set_death_callback)
            __sanitizer_set_death_callback(&QuietOutput::replayOnDeath);
    }

private:
    static void writeAll(const char* text)
    {
        if (::write(STDOUT_FILENO, text, std::strlen(text)) < 0)
            return;
    }

    static void flushAll()
    {
        std::cout.flush();
        std::cerr.flush();
        std::clog.flush();
        std::fflush(nullptr);
    }

    // Without log_path, ThreadSanitizer writes its reports where the test's
    // output goes.
    bool holdsReport()
    {
        static const char marker[] = "WARNING: ThreadSanitizer:";
        std::rewind(buffer_);
        std::string text;
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, buffer_)) > 0)
        {
            // Keep the tail that a marker split by the chunk may start in.
            const std::size_t keep = text.size() < sizeof marker ? text.size() : sizeof marker;
            text.erase(0, text.size() - keep);
            text.append(chunk, n);
            if (text.find(marker) != std::string::npos)
                return true;
        }
        return false;
    }

    void replay()
    {
        std::rewind(buffer_);
        char chunk[4096];
        std::size_t n;
        bool any = false;
        while ((n = std::fread(chunk, 1, sizeof chunk, buffer_)) > 0)
        {
            if (!any)
                std::fputs("--- output of the failed test ---\n", stdout);
            any = true;
            std::fwrite(chunk, 1, n, stdout);
        }
        if (any)
            std::fputs("--- end of output ---\n", stdout);
        std::fflush(stdout);
    }

    static std::atomic<QuietOutput*> current_;

    std::FILE* buffer_ = nullptr;
    int savedOut_ = -1;
    int savedErr_ = -1;
};

std::atomic<QuietOutput*> QuietOutput::current_{nullptr};

class QuietEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const char* verbose = std::getenv("VELQUOR_TEST_VERBOSE");
        if (verbose && std::strcmp(verbose, "1") == 0)
            return;
        ::testing::UnitTest::GetInstance()->listeners().Append(new QuietOutput);
        QuietOutput::installDeathHooks();
    }
};

const ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new QuietEnvironment);

} // namespace
