// Linked into every test executable: while a test runs, whatever the process
// writes to standard output and standard error (log channels, the SDK's
// console lines, child processes that inherit the descriptors) goes to a
// temporary file, shown only when the test fails. GoogleTest's own lines
// are printed outside that window. VELQUOR_TEST_VERBOSE=1 turns it off.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <gtest/gtest.h>
#include <unistd.h>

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
    }

    // Listeners hear the end of a test in reverse order, so this runs before
    // GoogleTest prints the test's result line.
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        if (!buffer_)
            return;
        flushAll();
        ::dup2(savedOut_, STDOUT_FILENO);
        ::dup2(savedErr_, STDERR_FILENO);
        ::close(savedOut_);
        ::close(savedErr_);
        if (info.result()->Failed())
            replay();
        std::fclose(buffer_);
        buffer_ = nullptr;
    }

private:
    static void flushAll()
    {
        std::cout.flush();
        std::cerr.flush();
        std::clog.flush();
        std::fflush(nullptr);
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

    std::FILE* buffer_ = nullptr;
    int savedOut_ = -1;
    int savedErr_ = -1;
};

class QuietEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        const char* verbose = std::getenv("VELQUOR_TEST_VERBOSE");
        if (verbose && std::strcmp(verbose, "1") == 0)
            return;
        ::testing::UnitTest::GetInstance()->listeners().Append(new QuietOutput);
    }
};

const ::testing::Environment* const registered = ::testing::AddGlobalTestEnvironment(new QuietEnvironment);

} // namespace
