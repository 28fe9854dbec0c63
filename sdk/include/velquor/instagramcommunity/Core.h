#pragma once

// The engine hub: owns the engine log and the engine database.

#include <memory>
#include <string>

#include <boost/noncopyable.hpp>
#include <boost/shared_ptr.hpp>

namespace velquor
{
class Log;

namespace instagramcommunity
{

class Database;

class Core : private boost::noncopyable
{
public:
    // Opens (creating or upgrading) the database file dbFile.
    static boost::shared_ptr<Core> create(const boost::shared_ptr<velquor::Log>& log,
                                          const std::string& dbFile);

    virtual ~Core();

    // The engine log; the process-wide log without a file when none was given.
    boost::shared_ptr<velquor::Log> log() const;

    Database& database();
    const Database& database() const;

private:
    Core(const boost::shared_ptr<velquor::Log>& log, const std::string& dbFile);

    boost::shared_ptr<velquor::Log> log_;
    std::unique_ptr<Database> database_;
};

} // namespace instagramcommunity
} // namespace velquor
