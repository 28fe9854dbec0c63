#pragma once

#include <cstdlib>
#include <ctime>
#include <string>

namespace velquor
{
namespace test
{

// Sets an environment variable for the lifetime of the object and restores
// the previous value (or its absence) afterwards. Calls tzset() both ways so
// that TZ takes effect at once.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        const char* old = std::getenv(name);
        hadValue_ = old != nullptr;
        if (old)
            oldValue_ = old;
        ::setenv(name, value, 1);
        ::tzset();
    }
    ~ScopedEnv()
    {
        if (hadValue_)
            ::setenv(name_.c_str(), oldValue_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
        ::tzset();
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    bool hadValue_ = false;
    std::string oldValue_;
};

} // namespace test
} // namespace velquor
