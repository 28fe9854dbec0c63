#pragma once

// Small pieces shared by the sources of the engine database.

#include <chrono>
#include <string>

#include <velquor/instagramcommunity/Database.h>
#include <velquor/sqlite/Connection.h>
#include <velquor/sqlite/DataReader.h>
#include <velquor/sqlite/Statement.h>
#include <velquor/sqlite/Transaction.h>

#include "details/DatabaseRecords.h"
#include "details/RandomUuid.h"

namespace velquor
{
namespace instagramcommunity
{
namespace details
{

typedef Database::LockType LockType;

// The warm-up limit of the larger loads.
constexpr std::chrono::nanoseconds loadWarmUpLimit = std::chrono::milliseconds(100);

// The first column of the first row as an int; 0 without a row.
inline int readCount(const LockType& lock, const sqlite::StatementPtr& statement)
{
    int count = 0;
    const sqlite::DataReaderPtr reader = statement->reader(lock);
    if (!reader->eof())
        reader->get(lock, 0, count);
    return count;
}

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
