/*
 * Writes, retires and reads back rows of the EventLog table. An event goes in alone or in a batch,
 * is found again by label, account, time span or party, and is retired by negating its label, not
 * by deleting its row. Methods that touch the connection hold its lock while they do. The two
 * batch methods run in one transaction and turn an exception into false; the others let it reach
 * the caller.
 */
#include <velquor/instagramcommunity/db/Database.h>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>

#include "db/details/DatabaseHelpers.h"

namespace velquor
{
namespace instagramcommunity
{

using details::LockType;
using sqlite::fields;

namespace
{

// Both users of this text bind fields 0 to 6 in one run from placeholder 0, so a column moved here
// has to move in those field lists too, or values land in the wrong columns.
const char* const insertFull =
    "INSERT INTO EventLog (accountId, label, timestamp, partyId, partyName, mediaId, mediaCode) VALUES       "
    "        (?,         ?,     ?,         ?,       ?,         ?,       ?)";

// The key keeps its bit pattern in the signed column.
std::int64_t column(std::uint64_t label)
{
    // A label above the signed maximum comes out negative: 18446744073709551615 is stored as -1.
    // Lookups have to use the same cast, or such a label would not match its own row.
    return static_cast<std::int64_t>(label);
}

} // namespace

// Stores the short form of an event and leaves the party and media columns to their table
// defaults. The account is bound last here, while the full insert has it first.
void Database::addEventLog(const DatabaseEventLogEntry& entry)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement =
        connection_->statement(lock, "INSERT INTO EventLog (label, timestamp, accountId) VALUES (?, ?, ?)");
    statement->bind(lock, 0, column(entry.label));
    statement->bind(lock, 1, entry.timestamp);
    statement->bind(lock, 2, entry.accountId);
    statement->execute(lock);
}

void Database::addEventLog(const DatabaseEventLogEntryEx& entry)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement = connection_->statement(lock, insertFull);
    statement->bind(lock, 0, entry, fields<0, 1, 2, 3, 4, 5, 6>());
    statement->execute(lock);
}

bool Database::addEventLog(const std::vector<DatabaseEventLogEntryEx>& entries)
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);
    try
    {
        const sqlite::StatementPtr statement = connection_->statement(lock, insertFull);
        for (const DatabaseEventLogEntryEx& entry : entries)
        {
            // One statement serves the whole batch. SQLite refuses new bindings on a statement
            // that has been stepped and not yet reset, so the reset has to come before the bind.
            statement->reset(lock);
            statement->bind(lock, 0, entry, fields<0, 1, 2, 3, 4, 5, 6>());
            statement->execute(lock);
        }
        transaction->commit(lock);
        return true;
    }
    catch (...)
    {
        // The activity-feed poll calls this; it must go on with its next step.
        logFailure(boost::current_exception_diagnostic_information(true));
        // Drops the rows this batch has already inserted: if the third of five events fails, the
        // first two go as well, so the same list can be sent again without doubling them.
        transaction->rollback(lock);
        return false;
    }
}

// Retires events by negating their label: a row with label 5 becomes -5, so the queries for 5 no
// longer find it, while its other columns stay. A second removal of the same event then matches no
// row and is logged below.
bool Database::removeEventLog(const std::vector<DatabaseEventLogEntryEx>& entries)
{
    LockType lock(*connection_);
    const sqlite::TransactionPtr transaction = connection_->transaction(lock);
    try
    {
        // ifnull on both sides makes a missing party or media code equal to a missing one; with a
        // plain = the comparison would give NULL and the row would be passed over.
        const sqlite::StatementPtr statement = connection_->statement(
            lock,
            "UPDATE EventLog SET label = -1 * label WHERE accountId = ? AND label = ? AND timestamp = ? AND "
            "ifnull(partyId, '') = ifnull(?, '') AND ifnull(mediaCode, '') = ifnull(?, '')");
        // Rows carried over from the old layout belong to the empty uuid; NULL
        // would match nothing. The BLOB is bound in place, so it lives here.
        const boost::uuids::uuid empty = emptyUuid();
        for (const DatabaseEventLogEntryEx& entry : entries)
        {
            statement->reset(lock);
            statement->bind(lock, 0, entry.accountId ? *entry.accountId : empty);
            statement->bind(lock, 1, column(entry.label));
            statement->bind(lock, 2, entry.timestamp);
            statement->bind(lock, 3, entry.partyId);
            statement->bind(lock, 4, entry.mediaCode);
            // One row is expected per event. 0 means that nothing matched, 2 or more that the
            // compared columns do not tell the rows apart. Either is only logged, and the batch
            // still commits.
            if (statement->execute(lock) != 1)
                logFailure((boost::format("ambiguous correlation of the event, %1%") %
                            statement->expanded_text(lock))
                               .str());
        }
        transaction->commit(lock);
        return true;
    }
    catch (...)
    {
        logFailure(boost::current_exception_diagnostic_information(true));
        transaction->rollback(lock);
        return false;
    }
}

// Times of one label between from and to, both ends included, oldest first. Without an account the
// events of all accounts count. If from is after to, the list is empty.
std::vector<std::int64_t> Database::loadTimestampsForLabel(std::uint64_t label, const OptionalUuid& accountId,
                                                           std::int64_t from, std::int64_t to)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement = connection_->statement(
        lock, accountId
                  ? "SELECT timestamp    FROM EventLog        WHERE label = ? AND (timestamp BETWEEN ? AND "
                    "?) AND accountId = ?    ORDER BY timestamp ASC"
                  : "SELECT timestamp    FROM EventLog        WHERE label = ? AND (timestamp BETWEEN ? AND "
                    "?)    ORDER BY timestamp ASC");
    statement->bind(lock, 0, column(label));
    statement->bind(lock, 1, from);
    statement->bind(lock, 2, to);
    if (accountId)
        statement->bind(lock, 3, *accountId);
    std::vector<std::int64_t> times;
    for (sqlite::DataReaderPtr reader = statement->reader(lock); !reader->eof(); reader->next(lock))
    {
        boost::optional<std::int64_t> time;
        reader->get(lock, 0, time);
        if (time)
            times.push_back(*time);
    }
    // The times stay for the engine's life: without spare capacity, and
    // without the pages read for them, which would otherwise keep the
    // connection's cache at its full size.
    times.shrink_to_fit();
    connection_->execute(lock, "PRAGMA shrink_memory");
    return times;
}

std::vector<std::int64_t> Database::loadTimestampsForLabel(std::uint64_t label, std::int64_t from,
                                                           std::int64_t to)
{
    return loadTimestampsForLabel(label, boost::none, from, to);
}

// Time of the newest matching event, or -1 if there is none. Stored NULLs are replaced before the
// comparison, as a NULL would never equal the bound string.
std::int64_t Database::lookupEvent(std::uint64_t label, const OptionalUuid& accountId,
                                   const std::string& partyId, const std::string& partyName)
{
    LockType lock(*connection_);
    const sqlite::StatementPtr statement = connection_->statement(
        lock, accountId
                  ? "SELECT timestamp    FROM EventLog        WHERE label = ? AND accountId = ? AND "
                    "ifnull(partyId, '') = ? AND ifnull(partyName, '') = ?    ORDER BY timestamp DESC LIMIT 1"
                  : "SELECT timestamp    FROM EventLog        WHERE label = ? AND ifnull(partyId, '') = ? "
                    "AND ifnull(partyName, '') = ?    ORDER BY timestamp DESC LIMIT 1");
    // The account sits second in the SQL, so its presence shifts the party's placeholders: with an
    // account partyId is 2 and partyName 3, without one they are 1 and 2.
    int index = 0;
    statement->bind(lock, index++, column(label));
    if (accountId)
        statement->bind(lock, index++, *accountId);
    statement->bind(lock, index++, partyId);
    statement->bind(lock, index++, partyName);
    std::int64_t time = -1;
    const sqlite::DataReaderPtr reader = statement->reader(lock);
    if (!reader->eof())
        reader->get(lock, 0, time);
    return time;
}

std::vector<DatabaseEventLogEntryEx>
Database::loadEventsEx(std::uint64_t label, const OptionalUuid& accountId, std::int64_t from, std::int64_t to)
{
    LockType lock(*connection_);
    // The callers ask for the few seconds a feed batch spans. Without the
    // unary "+" SQLite walks the label's index, every event of that label,
    // instead of the timestamp index over those seconds.
    const sqlite::StatementPtr statement = connection_->statement(
        lock,
        accountId
            ? "SELECT accountId, label, timestamp, partyId, partyName, mediaId, mediaCode FROM EventLog "
              "WHERE +label = ? AND (timestamp BETWEEN ? AND ?) AND +accountId = ? ORDER BY timestamp ASC"
            : "SELECT accountId, label, timestamp, partyId, partyName, mediaId, mediaCode FROM EventLog "
              "WHERE +label = ? AND (timestamp BETWEEN ? AND ?) ORDER BY timestamp ASC");
    statement->bind(lock, 0, column(label));
    statement->bind(lock, 1, from);
    statement->bind(lock, 2, to);
    if (accountId)
        statement->bind(lock, 3, *accountId);
    return details::readAll<DatabaseEventLogEntryEx>(
        lock, statement, details::RowSource{"EventLog", rowLog()}, fields<0, 1, 2, 3, 4, 5, 6>());
}

} // namespace instagramcommunity
} // namespace velquor
