// Keeps the SDK's log channels out of the test output: records go to a
// buffer that is shown only when a test fails.

#include <iostream>
#include <sstream>

#include <gtest/gtest.h>

#include "velquor/ZqLog.h"

namespace
{

class LogBuffer : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        buffer_.str(std::string());
        buffer_.clear();
        velquor::zq_log_error.stream = &buffer_;
        velquor::zq_log_warning.stream = &buffer_;
        velquor::zq_log_info.stream = &buffer_;
    }
    void OnTestEnd(const ::testing::TestInfo& info) override
    {
        if (info.result()->Failed() && !buffer_.str().empty())
            std::cout << "--- log ---\n" << buffer_.str() << "-----------" << std::endl;
    }

private:
    std::ostringstream buffer_;
};

const bool registered = []
{
    ::testing::UnitTest::GetInstance()->listeners().Append(new LogBuffer);
    return true;
}();

} // namespace

namespace velquor
{
namespace test
{
// The text logged so far by the running test.
std::string loggedText()
{
    return static_cast<std::ostringstream*>(velquor::zq_log_warning.stream)->str();
}
} // namespace test
} // namespace velquor
