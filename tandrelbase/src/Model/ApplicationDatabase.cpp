#include "TandrelBase/Model/ApplicationDatabase.h"

#include <velquor/sqlite/Connection.h>

namespace TandrelBase
{
namespace Model
{

ApplicationDatabase::ApplicationDatabase(const std::string& path)
    : ApplicationDatabase(path, velquor::sqlite::kBusyWait)
{
}

ApplicationDatabase::ApplicationDatabase(const std::string& path, std::chrono::milliseconds busyWait)
    : connection(velquor::sqlite::Connection::open(path, velquor::sqlite::open_read_write |
                                                             velquor::sqlite::open_create))
{
    {
        velquor::sqlite::Connection::LockType lock(*connection);
        connection->busy_timeout(lock, busyWait);
    }
    // Each under a lock of its own, before any storage touches the file.
    for (const char* pragma :
         {"PRAGMA synchronous = NORMAL", "PRAGMA journal_mode = WAL", "PRAGMA temp_store = MEMORY"})
    {
        velquor::sqlite::Connection::LockType lock(*connection);
        connection->execute(lock, pragma);
    }
}

ApplicationDatabase::~ApplicationDatabase() = default;

} // namespace Model
} // namespace TandrelBase
