#pragma once

// Small pieces shared by the sources of the engine database.

#include <chrono>
#include <string>
#include <vector>

#include <velquor/instagramcommunity/Database.h>
#include <velquor/sqlite/Connection.h>
#include <velquor/sqlite/DataReader.h>
#include <velquor/sqlite/Statement.h>
#include <velquor/sqlite/Transaction.h>

#include "db/details/DatabaseRecords.h"
#include "db/details/RandomUuid.h"

namespace velquor
{
namespace instagramcommunity
{
namespace details
{

typedef Database::LockType LockType;

// The warm-up limit of a loading run.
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

// Every row of a statement, each read whole into a record.
template <typename Entry>
std::vector<Entry> readAll(const LockType& lock, const sqlite::StatementPtr& statement)
{
    std::vector<Entry> entries;
    for (sqlite::DataReaderPtr reader = statement->reader(lock); !reader->eof(); reader->next(lock))
    {
        entries.emplace_back();
        reader->get(lock, entries.back());
    }
    return entries;
}

// Every row of a statement, read from the first column into the given fields of a record.
template <typename Entry, typename Columns>
std::vector<Entry> readAll(const LockType& lock, const sqlite::StatementPtr& statement, Columns columns)
{
    std::vector<Entry> entries;
    for (sqlite::DataReaderPtr reader = statement->reader(lock); !reader->eof(); reader->next(lock))
    {
        entries.emplace_back();
        reader->get(lock, 0, entries.back(), columns);
    }
    return entries;
}

// As readAll, with each record's typedAsWritten read from the given column.
template <typename Entry, typename Columns>
std::vector<Entry> readAllTyped(const LockType& lock, const sqlite::StatementPtr& statement, Columns columns,
                                int typedColumn)
{
    std::vector<Entry> entries;
    for (sqlite::DataReaderPtr reader = statement->reader(lock); !reader->eof(); reader->next(lock))
    {
        Entry& entry = entries.emplace_back();
        reader->get(lock, 0, entry, columns);
        int typed = 0;
        reader->get(lock, typedColumn, typed);
        entry.typedAsWritten = typed != 0;
    }
    return entries;
}

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
