/*
 * Opens the SQLite file that the storages share, creating it if needed, and tunes it before use.
 * It can also tell whether any of the storages' tables already holds data.
 */
#include "TandrelBase/Model/ApplicationDatabase.h"

#include <velquor/sqlite/Connection.h>
#include <velquor/sqlite/DataReader.h>
#include <velquor/sqlite/Statement.h>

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

bool ApplicationDatabase::holdsRows() const
{
    return anyRowIn({"Emoji", "RecentLocation", "Place", "LocationShape"});
}

bool ApplicationDatabase::anyRowIn(std::initializer_list<const char*> tables) const
{
    velquor::sqlite::Connection::LockType lock(*connection);
    for (const char* table : tables)
    {
        // On a new file the tables do not exist yet, and selecting from a missing one would be an
        // SQL error.
        if (!connection->has_table(lock, table))
            continue;
        // SQL cannot bind a table name as a parameter, so it is concatenated; pass literals here,
        // as holdsRows does.
        const velquor::sqlite::DataReaderPtr reader =
            connection->statement(lock, std::string("SELECT 1 FROM ") + table + " LIMIT 1")->reader(lock);
        if (!reader->eof())
            return true;
    }
    return false;
}

} // namespace Model
} // namespace TandrelBase
