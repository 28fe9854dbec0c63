/*
 * Keeps recently picked emoji in the Emoji table of a shared SQLite connection, one row per emoji
 * code with the time of its pick. Each operation takes the connection's lock for its whole run and
 * catches its own exceptions, so callers see a log entry and an empty or unchanged result instead
 * of a throw. Adding trims old rows first, while replacing swaps the whole table in one
 * transaction. The attributes column is written as an empty string and ignored on reading.
 */
#include "TandrelBase/Model/EmojiStorage.h"

#include <tuple>

#include <QString>

#include <velquor/sqlite/Connection.h>
#include <velquor/sqlite/DataReader.h>
#include <velquor/sqlite/Statement.h>
#include <velquor/sqlite/Transaction.h>

#include "details/StorageLog.h"

namespace TandrelBase
{
namespace Model
{

namespace
{

using EmojiDatabaseEntry = std::tuple<std::string, std::int64_t, std::string>;

// The code is the primary key, which is what lets INSERT OR REPLACE refresh the time of an emoji
// picked again instead of adding a second row.
const char* const kCreateEmojiTable =
    "CREATE TABLE IF NOT EXISTS Emoji (code TEXT PRIMARY KEY, timestamp INT, attributes TEXT) WITHOUT ROWID";

class EmojiStorageSQLite : public EmojiStorage
{
public:
    explicit EmojiStorageSQLite(const boost::shared_ptr<velquor::sqlite::Connection>& connection)
        : connection_(connection)
    {
        try
        {
            velquor::sqlite::Connection::LockType lock(*connection_);
            const auto transaction = connection_->transaction(lock);
            try
            {
                // Check and creation share one transaction. If it fails, the error is logged and
                // the constructor still completes, so the caller gets a storage object either way.
                if (!connection_->has_table(lock, "Emoji"))
                    connection_->execute(lock, kCreateEmojiTable);
                transaction->commit(lock);
            }
            catch (...)
            {
                transaction->rollback(lock);
                throw;
            }
        }
        catch (...)
        {
            log_.error();
        }
    }

    int maxEmojiCount() const override { return 16; }

    void addEmoji(const Emoji& emoji) override
    {
        try
        {
            velquor::sqlite::Connection::LockType lock(*connection_);
            const auto transaction = connection_->transaction(lock);
            try
            {
                // Keeps the 16 newest rows and deletes the rest. This runs before the insert, so a
                // new code added to a full table leaves 17 rows until the next call trims again,
                // while a known code replaces its own row.
                const auto trim = connection_->statement(
                    lock, "DELETE FROM Emoji WHERE Emoji.code NOT IN (SELECT Emoji.code FROM Emoji ORDER BY "
                          "Emoji.timestamp DESC LIMIT ?)");
                trim->bind(lock, 0, maxEmojiCount());
                trim->execute(lock);
                const auto insert = connection_->statement(
                    lock,
                    "INSERT OR REPLACE INTO Emoji (code,  timestamp, attributes) VALUES                 "
                    "      (?,     ?,         ?)");
                // Bound text is not copied: the row outlives the statement's run.
                const EmojiDatabaseEntry row(emoji.code, emoji.timestamp, std::string());
                insert->bind(lock, row);
                insert->execute(lock);
            }
            catch (...)
            {
                // What ran stays: a trim that succeeded is kept.
                log_.error();
            }
            // Reached after an inner failure as well, since the inner handler does not rethrow.
            transaction->commit(lock);
        }
        catch (...)
        {
            log_.error();
        }
    }

    // A read that fails (busy, I/O) deletes nothing: the picks are still on
    // disk and the next start reads them again.
    std::vector<Emoji> emojiArray() override
    {
        std::vector<Emoji> result;
        try
        {
            velquor::sqlite::Connection::LockType lock(*connection_);
            const auto select = connection_->statement(
                lock, "SELECT code, timestamp, attributes FROM Emoji ORDER BY timestamp DESC");
            for (const auto reader = select->reader(lock); !reader->eof(); reader->next(lock))
            {
                EmojiDatabaseEntry entry;
                reader->get(lock, entry);
                result.push_back({std::get<0>(entry), std::get<1>(entry)});
            }
        }
        catch (...)
        {
            log_.error();
            // Drops rows read before the failure, so the caller gets either the full list, newest
            // first, or an empty one.
            result.clear();
        }
        return result;
    }

    void removeEmoji(const std::string& code) override
    {
        try
        {
            velquor::sqlite::Connection::LockType lock(*connection_);
            const auto remove = connection_->statement(lock, "DELETE FROM Emoji WHERE code = ?");
            remove->bind(lock, 0, code);
            remove->execute(lock);
        }
        catch (...)
        {
            log_.error();
        }
    }

    void clearEmoji() override
    {
        try
        {
            velquor::sqlite::Connection::LockType lock(*connection_);
            connection_->execute(lock, "DELETE FROM Emoji");
        }
        catch (...)
        {
            log_.error();
        }
    }

    void replaceEmoji(const std::vector<Emoji>& emoji) override
    {
        try
        {
            velquor::sqlite::Connection::LockType lock(*connection_);
            const auto transaction = connection_->transaction(lock);
            try
            {
                // Inside the transaction, so a failing insert brings the old rows back. If the
                // list repeats a code, the later entry wins.
                connection_->execute(lock, "DELETE FROM Emoji");
                const auto insert = connection_->statement(
                    lock, "INSERT OR REPLACE INTO Emoji (code, timestamp, attributes) VALUES (?, ?, ?)");
                for (const Emoji& one : emoji)
                {
                    // The statement is prepared once and reused; SQLite accepts new bindings only
                    // after a reset.
                    insert->reset(lock);
                    const EmojiDatabaseEntry row(one.code, one.timestamp, std::string());
                    insert->bind(lock, row);
                    insert->execute(lock);
                }
                transaction->commit(lock);
            }
            catch (...)
            {
                transaction->rollback(lock);
                throw;
            }
        }
        catch (...)
        {
            log_.error();
        }
    }

    // This table has had no change of layout to carry over, so version numbers are ignored.
    void migrate(int, int) override {}

private:
    // Shared with whoever created the storage, so the connection object lives at least as long as
    // this one.
    boost::shared_ptr<velquor::sqlite::Connection> connection_;
    details::StorageLog<EmojiStorageSQLite> log_;
};

} // namespace

EmojiStorage::~EmojiStorage() = default;

boost::shared_ptr<EmojiStorage>
EmojiStorage::create(const boost::shared_ptr<velquor::sqlite::Connection>& connection)
{
    return boost::shared_ptr<EmojiStorage>(new EmojiStorageSQLite(connection));
}

} // namespace Model
} // namespace TandrelBase
