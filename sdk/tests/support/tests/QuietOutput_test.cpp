// The quiet-output listener, seen from outside: this executable runs itself
// with two probe tests that exist only when VELQUOR_QUIET_PROBE is set, so
// that the suite itself never lists them.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <velquor/testkit/TestUtils.h>

namespace
{

enum class Ending
{
    Passes,
    Fails,
    Aborts,
    Overflows,
    Races,
};

class Probe : public ::testing::Test
{
public:
    explicit Probe(Ending ending) : ending_(ending) {}

    void TestBody() override
    {
        std::cout << "probe wrote to std::cout" << std::endl;
        std::fprintf(stderr, "probe wrote to stderr\n");
        std::clog << "probe wrote to std::clog" << std::endl;
        switch (ending_)
        {
        case Ending::Passes:
            break;
        case Ending::Fails:
            ADD_FAILURE() << "the probe failed on purpose";
            break;
        case Ending::Aborts:
            std::abort();
        case Ending::Overflows:
        {
            // Read one past the end, as a sanitizer sees it (the index
            // hidden from the compiler, which would warn at build time).
            volatile char* bytes = new char[4];
            volatile std::size_t end = 4;
            const char past = bytes[end];
            delete[] bytes;
            std::printf("%d\n", past);
            break;
        }
        case Ending::Races:
        {
            // Two writes with nothing between them, as ThreadSanitizer sees it.
            [[maybe_unused]] static int shared = 0;
            std::thread other([] { shared = 1; });
            shared = 2;
            other.join();
            break;
        }
        }
    }

private:
    Ending ending_;
};

const bool probesRegistered = []
{
    if (!std::getenv("VELQUOR_QUIET_PROBE"))
        return false;
    const std::pair<Ending, const char*> probes[] = {{Ending::Passes, "Passes"},
                                                     {Ending::Fails, "Fails"},
                                                     {Ending::Aborts, "Aborts"},
                                                     {Ending::Overflows, "Overflows"},
                                                     {Ending::Races, "Races"}};
    for (const auto& probe : probes)
    {
        const Ending ending = probe.first;
        ::testing::RegisterTest("QuietProbe", probe.second, nullptr, nullptr, __FILE__, __LINE__,
                                [ending]() -> ::testing::Test* { return new Probe(ending); });
    }
    return true;
}();

std::string selfPath()
{
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string();
}

velquor::testkit::CommandResult runProbe(const std::string& name, const char* verbose = nullptr,
                                         const char* tsanOptions = nullptr)
{
    std::vector<std::string> argv = {"/usr/bin/env", "-u", "VELQUOR_TEST_VERBOSE", "VELQUOR_QUIET_PROBE=1"};
    if (verbose)
        argv.push_back(std::string("VELQUOR_TEST_VERBOSE=") + verbose);
    if (tsanOptions)
        argv.push_back(std::string("TSAN_OPTIONS=") + tsanOptions);
    argv.push_back(selfPath());
    argv.push_back("--gtest_filter=QuietProbe." + name);
    return velquor::testkit::runCommand(argv);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(QuietOutput, APassingTestPrintsOnlyGoogleTestLines)
{
    const auto run = runProbe("Passes");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(contains(run.out, "[       OK ] QuietProbe.Passes")) << run.out;
    EXPECT_FALSE(contains(run.out, "probe wrote")) << run.out;
    EXPECT_EQ(run.err, "");
}

TEST(QuietOutput, AFailingTestShowsEverythingItWroteBeforeItsResult)
{
    const auto run = runProbe("Fails");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    const std::size_t result = run.out.find("[  FAILED  ] QuietProbe.Fails");
    ASSERT_NE(result, std::string::npos) << run.out;
    for (const char* line : {"probe wrote to std::cout", "probe wrote to stderr", "probe wrote to std::clog",
                             "the probe failed on purpose"})
    {
        SCOPED_TRACE(line);
        const std::size_t at = run.out.find(line);
        ASSERT_NE(at, std::string::npos) << run.out;
        EXPECT_LT(at, result);
    }
}

TEST(QuietOutput, VerboseModeShowsTheOutputOfPassingTests)
{
    const auto run = runProbe("Passes", "1");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(contains(run.out, "probe wrote to std::cout")) << run.out;
    EXPECT_TRUE(contains(run.err, "probe wrote to stderr")) << run.err;
}

// A test that ends the process leaves no result line: what it wrote is
// then the only clue, so it is shown as the process dies.
TEST(QuietOutput, ATestThatEndsTheProcessStillShowsWhatItWrote)
{
    std::vector<const char*> endings = {"Aborts"};
#if defined(__SANITIZE_ADDRESS__)
    endings.push_back("Overflows");
#endif
    for (const char* ending : endings)
    {
        SCOPED_TRACE(ending);
        const auto run = runProbe(ending);
        EXPECT_NE(run.exitCode, 0);
        const std::string all = run.out + run.err;
        for (const char* line :
             {"probe wrote to std::cout", "probe wrote to stderr", "probe wrote to std::clog"})
            EXPECT_TRUE(contains(all, line)) << line << "\n" << all;
        if (std::string(ending) == "Overflows")
        {
            EXPECT_TRUE(contains(all, "heap-buffer-overflow")) << all;
        }
    }
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer reports and lets the test go on: without log_path its
// report lands in the test's output, and the test fails showing it, with the
// program's status saying so. With log_path (scripts/tsan) the report goes
// to its file and the status still says so.
TEST(QuietOutput, ARaceReportedDuringAPassingTestFailsIt)
{
    {
        const auto run = runProbe("Races", nullptr, "halt_on_error=0");
        EXPECT_NE(run.exitCode, 0);
        EXPECT_TRUE(contains(run.out, "WARNING: ThreadSanitizer: data race")) << run.out << run.err;
        EXPECT_TRUE(contains(run.out, "[  FAILED  ] QuietProbe.Races")) << run.out;
    }
    {
        const velquor::testkit::TempDir reports;
        const std::string options = "halt_on_error=0 log_path=" + reports.file("report");
        const auto run = runProbe("Races", nullptr, options.c_str());
        EXPECT_NE(run.exitCode, 0) << run.out << run.err;
        EXPECT_FALSE(contains(run.out, "WARNING: ThreadSanitizer")) << run.out;
    }
}
#endif

} // namespace
