#pragma once

// What every area below the Core needs of the engine: its log, its threads,
// its database and the site it talks to. The roles the areas take build on
// it; the database takes it alone, for its log.

#include <boost/shared_ptr.hpp>

namespace velquor
{
class AsyncContext;
class Log;

namespace instagram
{
struct SiteAddress;
} // namespace instagram

namespace instagramcommunity
{

class Database;

class EngineBasics
{
public:
    // The engine log; never null.
    virtual boost::shared_ptr<velquor::Log> log() const = 0;
    virtual Database& database() = 0;
    virtual const Database& database() const = 0;
    // The engine main thread (runAsync) and the processing pool
    // (runProcessing).
    virtual const AsyncContext& executor() const = 0;
    virtual AsyncContext& executor() = 0;
    // Instagram's web site as the engine was made with it.
    virtual const instagram::SiteAddress& site() const = 0;

protected:
    // Never deleted through a role: the Core's owner keeps it alive.
    ~EngineBasics() = default;
};

// The engine's executor as a pointer that shares the engine's lifetime, for
// what takes the engine's threads alone; null for null services.
inline boost::shared_ptr<AsyncContext> executorOf(const boost::shared_ptr<EngineBasics>& services)
{
    return services ? boost::shared_ptr<AsyncContext>(services, &services->executor())
                    : boost::shared_ptr<AsyncContext>();
}

} // namespace instagramcommunity
} // namespace velquor
