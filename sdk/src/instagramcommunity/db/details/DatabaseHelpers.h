#pragma once

// Small pieces shared by the sources of the engine database.

#include <chrono>
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include <velquor/instagramcommunity/db/Database.h>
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

// Where the rows of a read come from, and the log that hears of a row left
// out (Database::rowLog). Without a log a row that cannot be read fails the
// whole read: the rows are parts of one record (a post's publications, say),
// which goes whole or not at all.
struct RowSource
{
    const char* table;
    std::function<void(const std::string&)> log;
};

inline RowSource partsOfOneRecord(const char* table)
{
    return RowSource{table, {}};
}

// The first column of the current row as the log names it: SQL's text of the
// stored value (a key of the wrong size or type shows as it is).
std::string rowKeyText(const LockType& lock, sqlite::DataReader& reader);

// Every row of a statement, each read alone by read(reader, entry): a row that
// cannot be read (a key blob of the wrong size, say) is left out with one log
// line naming its table and key, its first column, and the rows after it
// still load.
template <typename Entry, typename Read>
std::vector<Entry> readEach(const LockType& lock, const sqlite::StatementPtr& statement,
                            const RowSource& source, Read read)
{
    std::vector<Entry> entries;
    for (sqlite::DataReaderPtr reader = statement->reader(lock); !reader->eof(); reader->next(lock))
    {
        Entry entry;
        try
        {
            read(*reader, entry);
        }
        catch (const std::exception& e)
        {
            if (!source.log)
                throw;
            source.log(std::string("Unreadable row ") + rowKeyText(lock, *reader) + " of " + source.table +
                       " skipped: " + e.what());
            continue;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Every row of a statement, each read whole into a record.
template <typename Entry>
std::vector<Entry> readAll(const LockType& lock, const sqlite::StatementPtr& statement,
                           const RowSource& source)
{
    return readEach<Entry>(lock, statement, source,
                           [&lock](sqlite::DataReader& reader, Entry& entry) { reader.get(lock, entry); });
}

// Every row of a statement, read from the first column into the given fields of a record.
template <typename Entry, typename Columns>
std::vector<Entry> readAll(const LockType& lock, const sqlite::StatementPtr& statement,
                           const RowSource& source, Columns columns)
{
    return readEach<Entry>(lock, statement, source,
                           [&lock, columns](sqlite::DataReader& reader, Entry& entry)
                           { reader.get(lock, 0, entry, columns); });
}

// As readAll, with each record's typedAsWritten read from the given column.
template <typename Entry, typename Columns>
std::vector<Entry> readAllTyped(const LockType& lock, const sqlite::StatementPtr& statement,
                                const RowSource& source, Columns columns, int typedColumn)
{
    return readEach<Entry>(lock, statement, source,
                           [&lock, columns, typedColumn](sqlite::DataReader& reader, Entry& entry)
                           {
                               reader.get(lock, 0, entry, columns);
                               int typed = 0;
                               reader.get(lock, typedColumn, typed);
                               entry.typedAsWritten = typed != 0;
                           });
}

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
