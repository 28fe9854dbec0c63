#include <velquor/instagramcommunity/Core.h>

#include <velquor/Log.h>
#include <velquor/instagramcommunity/Database.h>

namespace velquor
{
namespace instagramcommunity
{

boost::shared_ptr<Core> Core::create(const boost::shared_ptr<velquor::Log>& log, const std::string& dbFile)
{
    return boost::shared_ptr<Core>(new Core(log, dbFile));
}

Core::Core(const boost::shared_ptr<velquor::Log>& log, const std::string& dbFile)
    : log_(log), database_(new Database(dbFile, this))
{
}

Core::~Core() = default;

boost::shared_ptr<velquor::Log> Core::log() const
{
    return log_ ? log_ : velquor::Log::createEmpty();
}

Database& Core::database()
{
    return *database_;
}

const Database& Core::database() const
{
    return *database_;
}

} // namespace instagramcommunity
} // namespace velquor
