#pragma once

// A temporary engine data folder with its database, and a Core over them
// whose log goes to a file the test can read.

#include <string>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/Core.h>
#include <velquor/testkit/TempDir.h>

namespace velquor
{
namespace instagramcommunity
{
namespace test
{

class CoreFixture
{
public:
    CoreFixture();
    ~CoreFixture();

    // A new Core over the same files; the previous one is disposed first.
    boost::shared_ptr<Core> restart(const CoreOptions& options = CoreOptions());
    // Disposes the Core, if any, and drops it.
    void stop();

    std::string logText() const;
    // Lines of the log holding text.
    int logCount(const std::string& text) const;
    // The raw value under a name of the database's meta table.
    std::string meta(const std::string& name) const;

    testkit::TempDir dir;
    std::string dbFile;
    std::string dataPath;
    std::string logFile;
    boost::shared_ptr<velquor::Log> log;
    boost::shared_ptr<Core> core;
};

} // namespace test
} // namespace instagramcommunity
} // namespace velquor
