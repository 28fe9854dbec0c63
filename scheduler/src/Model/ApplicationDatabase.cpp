/*
 * Opens the application's database and hands out the three storages that share its connection:
 * emoji, locations and captions. The constructor creates the storages first, then compares the
 * version kept in the meta table with the one this build writes, and migrates and stamps the file
 * if it is older. After that the object just returns its storages and tells whether the file holds
 * rows worth keeping. The version queries take the connection's lock themselves, so the
 * constructor holds none when it calls them.
 */
#include "Scheduler/Model/ApplicationDatabase.h"

#include <boost/make_shared.hpp>

#include <velquor/sqlite/Connection.h>
#include <velquor/sqlite/DataReader.h>
#include <velquor/sqlite/Metadata.h>
#include <velquor/sqlite/Statement.h>

#include <Base/Logger.h>
#include <TandrelBase/Model/EmojiStorage.h>
#include <TandrelBase/Model/LocationStorage.h>

#include "Scheduler/LogChannel.h"
#include "Scheduler/Model/CaptionStorage.h"

namespace Model
{

namespace
{

class ApplicationDatabaseSQLite : public ApplicationDatabase
{
public:
    // The schema version this build writes.
    static constexpr std::int32_t Version = 0;

    explicit ApplicationDatabaseSQLite(const std::string& path) : ApplicationDatabase(path)
    {
        emojiStorage_ = TandrelBase::Model::EmojiStorage::create(connection);
        locationStorage_ = TandrelBase::Model::LocationStorage::create(connection);
        captionStorage_ = CaptionStorage::create(connection);
        {
            // The inner scope gives the lock back before readVersion takes its own. The metadata
            // call comes first because readVersion queries the meta table.
            velquor::sqlite::Connection::LockType lock(*connection);
            connection->metadata(lock);
        }
        version_ = readVersion();
        // With Version 0, a file without a version reads as -1 and is migrated from -1 to 0, a
        // file at 0 is done here, and one at 1 takes the branch below.
        if (version_ == Version)
            return;
        if (version_ > Version)
        {
            // A newer build's file: its tables are a superset this build can
            // use; stamping the version down would make the newer build
            // migrate again over its own data.
            Base::Logger<Quillmoor::LogChannel, ApplicationDatabaseSQLite>().write(
                QStringLiteral("app.db has version %1, newer than %2; kept as it is")
                    .arg(version_)
                    .arg(Version),
                Base::Log::WarningLevel);
            return;
        }
        emojiStorage_->migrate(version_, Version);
        locationStorage_->migrate(version_, Version);
        captionStorage_->migrate(version_, Version);
        // Last on purpose: if a migration throws, the old version stays in the file and the next
        // opening migrates again.
        writeVersion();
    }

    boost::shared_ptr<TandrelBase::Model::EmojiStorage> emojiStorage() const override
    {
        return emojiStorage_;
    }
    boost::shared_ptr<TandrelBase::Model::LocationStorage> locationStorage() const override
    {
        return locationStorage_;
    }
    boost::shared_ptr<CaptionStorage> captionStorage() const override { return captionStorage_; }

    bool holdsRows() const override
    {
        // The captions are asked only if the shared tables hold nothing. A caption read that fails
        // counts as holding rows.
        return TandrelBase::Model::ApplicationDatabase::holdsRows() || captionStorage_->holdsOwnCaptions();
    }

private:
    // -1 for a missing row or a NULL value.
    std::int32_t readVersion()
    {
        velquor::sqlite::Connection::LockType lock(*connection);
        const auto select = connection->statement(lock, "SELECT value FROM meta WHERE name = ?");
        // This wrapper counts parameters from 0, as it does columns, unlike SQLite's own bind
        // functions, which start at 1.
        select->bind(lock, 0, "version");
        const auto reader = select->reader(lock);
        if (reader->eof())
            return -1;
        boost::optional<std::int32_t> value;
        reader->get(lock, 0, value);
        return value ? *value : -1;
    }

    void writeVersion()
    {
        velquor::sqlite::Connection::LockType lock(*connection);
        const auto count = connection->statement(lock, "SELECT count(*) FROM meta WHERE name = ?");
        count->bind(lock, 0, "version");
        // Stays 0 if the reader has no row, which leads to the insert below.
        int rows = 0;
        {
            // The braces end the reader before the same table is written.
            const auto reader = count->reader(lock);
            if (!reader->eof())
                reader->get(lock, 0, rows);
        }
        if (rows == 1)
        {
            const auto update = connection->statement(lock, "UPDATE meta SET value = ? WHERE name = ?");
            update->bind(lock, 0, Version);
            update->bind(lock, 1, "version");
            update->execute(lock);
        }
        else
        {
            const auto insert = connection->statement(lock, "INSERT INTO meta(name, value) VALUES(?, ?)");
            insert->bind(lock, 0, "version");
            insert->bind(lock, 1, Version);
            insert->execute(lock);
        }
    }

    // The version found on opening; writeVersion does not change it.
    std::int32_t version_ = -1;
    boost::shared_ptr<TandrelBase::Model::EmojiStorage> emojiStorage_;
    boost::shared_ptr<TandrelBase::Model::LocationStorage> locationStorage_;
    boost::shared_ptr<CaptionStorage> captionStorage_;
};

} // namespace

// Migration is complete when this returns. An exception from the version queries leaves the
// constructor and reaches the caller.
boost::shared_ptr<ApplicationDatabase> ApplicationDatabase::create(const std::string& path)
{
    return boost::make_shared<ApplicationDatabaseSQLite>(path);
}

} // namespace Model
