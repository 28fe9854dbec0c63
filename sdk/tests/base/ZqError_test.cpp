/*
 * Throws the library's error kinds through BOOST_THROW_EXCEPTION and checks that text, type and
 * attached details survive the Boost wrapper, copying and a move to another thread. For the thread
 * tests a helper runs a throwing function on a new thread, stores the exception as a
 * boost::exception_ptr and hands it back, and the test rethrows it on its own thread. The line
 * number of the throw travels beside it, so the recorded location can be compared exactly.
 */
#include "velquor/ZqError.h"

#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/exception.hpp>
#include <boost/exception/get_error_info.hpp>
#include <boost/exception_ptr.hpp>

namespace velquor
{
namespace
{

// The throw is wrapped in a function so that it happens inside the loop's try block and not while
// the table is built.
struct KindCase
{
    const char* name;
    std::function<void()> raise;
    const char* text;
};

const KindCase kKinds[] = {
    {"error", [] { BOOST_THROW_EXCEPTION(errors::error()); }, "velquor sdk error"},
    {"invalid_operation", [] { BOOST_THROW_EXCEPTION(errors::invalid_operation()); }, "invalid operation"},
    {"unexpected", [] { BOOST_THROW_EXCEPTION(errors::unexpected()); }, "unexpected"},
    {"zq_error default", [] { BOOST_THROW_EXCEPTION(errors::zq_error()); }, "velquor sdk error"},
    {"zq_error with text", [] { BOOST_THROW_EXCEPTION(errors::zq_error("disk gone")); }, "disk gone"},
};

TEST(ZqError, ThrownKindKeepsItsTextThroughBoostWrapper)
{
    for (const KindCase& kind : kKinds)
    {
        SCOPED_TRACE(kind.name);
        try
        {
            kind.raise();
            // FAIL returns from the test, so the kinds after this one are not run.
            FAIL() << "nothing thrown";
        }
        catch (const std::exception& e)
        {
            EXPECT_STREQ(kind.text, e.what());
            // The macro throws a type derived from the one given, so the check is a dynamic_cast
            // and not a comparison of exact types. It also shows that every kind in the table can
            // be caught as zq_error.
            EXPECT_NE(nullptr, dynamic_cast<const errors::zq_error*>(&e));
        }
    }
}

TEST(ZqError, CopiesKeepTheirText)
{
    const errors::unexpected original;
    const errors::unexpected copy(original);
    EXPECT_STREQ("unexpected", copy.what());
    const errors::zq_error withText("custom");
    const errors::zq_error copied(withText);
    EXPECT_STREQ("custom", copied.what());
}

// The line stays 0 unless the throwing function fills it in.
struct Captured
{
    boost::exception_ptr error;
    int line = 0;
};

// Runs the function on a new thread and waits for it. The join comes before the return because the
// lambda writes to a local variable by reference.
Captured throwOnOtherThread(const std::function<void(int&)>& raise)
{
    Captured captured;
    std::thread(
        [&]
        {
            try
            {
                raise(captured.line);
            }
            catch (...)
            {
                // An exception that leaves a thread's function ends the process, so it is caught
                // here whatever its type.
                captured.error = boost::current_exception();
            }
        })
        .join();
    return captured;
}

void failToOpenLog(int& line)
{
    // This must stay directly above the throw: a line inserted between them makes the recorded
    // number differ from this one.
    line = __LINE__ + 1;
    BOOST_THROW_EXCEPTION(errors::invalid_operation() << boost::errinfo_api_function("zq_fopen")
                                                      << boost::errinfo_file_name("/no/such/file.log"));
}

TEST(ZqError, RethrownOnAnotherThreadKeepsKindTextAndInformation)
{
    const Captured captured = throwOnOtherThread(&failToOpenLog);
    ASSERT_TRUE(captured.error);

    try
    {
        boost::rethrow_exception(captured.error);
        FAIL() << "nothing thrown";
    }
    catch (const errors::unexpected&)
    {
        // Handlers are tried in order, so this one would also take the error if invalid_operation
        // were derived from unexpected.
        FAIL() << "caught as the wrong kind";
    }
    catch (const errors::invalid_operation& e)
    {
        EXPECT_STREQ("invalid operation", e.what());
        // The stored value is itself a const char*, hence the pointer to a pointer. The result is
        // null when the detail is absent, so each lookup is asserted before it is dereferenced.
        const char* const* function = boost::get_error_info<boost::errinfo_api_function>(e);
        ASSERT_NE(nullptr, function);
        EXPECT_STREQ("zq_fopen", *function);
        const std::string* file = boost::get_error_info<boost::errinfo_file_name>(e);
        ASSERT_NE(nullptr, file);
        EXPECT_EQ("/no/such/file.log", *file);

        // These three details are added by BOOST_THROW_EXCEPTION itself. Function and file are
        // searched for a part of the text, because the full signature and the path depend on the
        // compiler and the build.
        const char* const* thrower = boost::get_error_info<boost::throw_function>(e);
        ASSERT_NE(nullptr, thrower);
        EXPECT_NE(std::string::npos, std::string(*thrower).find("failToOpenLog"));
        const char* const* sourceFile = boost::get_error_info<boost::throw_file>(e);
        ASSERT_NE(nullptr, sourceFile);
        EXPECT_NE(std::string::npos, std::string(*sourceFile).find("ZqError_test.cpp"));
        const int* sourceLine = boost::get_error_info<boost::throw_line>(e);
        ASSERT_NE(nullptr, sourceLine);
        EXPECT_EQ(captured.line, *sourceLine);
    }
}

TEST(ZqError, RethrownErrorIsCaughtAsStandardException)
{
    const Captured captured = throwOnOtherThread([](int&) { BOOST_THROW_EXCEPTION(errors::unexpected()); });
    try
    {
        boost::rethrow_exception(captured.error);
        FAIL() << "nothing thrown";
    }
    catch (const std::exception& e)
    {
        EXPECT_STREQ("unexpected", e.what());
        EXPECT_NE(nullptr, dynamic_cast<const errors::unexpected*>(&e));
    }
}

} // namespace
} // namespace velquor
