#include <velquor/instagramcommunity/db/Database.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception/errinfo_api_function.hpp>
#include <boost/exception/errinfo_file_name.hpp>
#include <boost/format.hpp>
#include <boost/uuid/string_generator.hpp>
#include <sqlite3.h>

#include <velquor/Log.h>
#include <velquor/ZqFOpen.h>
#include <velquor/instagramcommunity/common/EngineBasics.h>
#include <velquor/sqlite/DataReader.h>
#include <velquor/sqlite/Metadata.h>
#include <velquor/sqlite/Statement.h>
#include <velquor/sqlite/Transaction.h>

#include "db/details/DatabaseHelpers.h"
#include "db/details/DatabaseSchema.h"

namespace velquor
{
namespace instagramcommunity
{

using details::LockType;

namespace
{

const boost::uuids::uuid emptyUuidValue =
    boost::uuids::string_generator()("{0B437644-BCCC-447F-A378-FC2BEFCF52D7}");

constexpr int openFlags = sqlite::open_read_write | sqlite::open_create;

// A file rebuilt from scratch goes with its logs, so that no stale log of the
// old file is replayed into the new one.
void removeDatabaseFiles(const std::string& path)
{
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(std::filesystem::path(path + suffix));
}

// Files of older versions hold event rows of the empty uuid, which names no
// Account row; the upgrade writes and copies such rows, which a checked key
// would refuse at every start. The pragma is a no-op inside a transaction, so
// it brackets the whole upgrade.
class ForeignKeysOffWhileUpgrading
{
public:
    ForeignKeysOffWhileUpgrading(sqlite::Connection& connection, bool upgrading)
        : connection_(connection), upgrading_(upgrading)
    {
        if (upgrading_)
            connection_.execute("PRAGMA foreign_keys = OFF");
    }
    ~ForeignKeysOffWhileUpgrading()
    {
        if (!upgrading_)
            return;
        try
        {
            connection_.execute("PRAGMA foreign_keys = ON");
        }
        catch (...)
        {
            // The connection is already failing; the next statement says so.
        }
    }
    ForeignKeysOffWhileUpgrading(const ForeignKeysOffWhileUpgrading&) = delete;
    ForeignKeysOffWhileUpgrading& operator=(const ForeignKeysOffWhileUpgrading&) = delete;

private:
    sqlite::Connection& connection_;
    const bool upgrading_;
};

} // namespace

const int Database::Version;

int Database::readVersion(const std::string& path, const std::string& text) const
{
    // Anything but a positive whole number means a file we do not understand:
    // no build ever wrote 0 or less, and reading it as an old version would
    // rebuild the file and lose everything in it.
    int version = 0;
    const char* end = text.data() + text.size();
    const std::from_chars_result parsed = std::from_chars(text.data(), end, version);
    if (!text.empty() && parsed.ec == std::errc() && parsed.ptr == end && version >= 1)
        return version;
    if (services_)
        services_->log()->write(LogLevel::Error, "Database",
                                boost::format("Unreadable schema version \"%1%\" in %2%; not opened") % text %
                                    path);
    BOOST_THROW_EXCEPTION(sqlite::sqlite_error()
                          << sqlite::errinfo_sqlite_code(SQLITE_CORRUPT)
                          << boost::errinfo_api_function("Database::open") << boost::errinfo_file_name(path));
}

namespace
{

boost::shared_ptr<FILE> openForWarmUp(const std::string& path)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(std::filesystem::path(path), error))
        return boost::shared_ptr<FILE>();
    return zq_fopen(path, "rb");
}

// Reads from the file's start in 1 MiB blocks until its end or until limit
// has passed; the sum of the bytes read.
std::int64_t readForWarmUp(FILE* file, std::chrono::nanoseconds limit)
{
    std::rewind(file);
    std::vector<unsigned char> buffer(1 << 20);
    const auto start = std::chrono::steady_clock::now();
    std::int64_t sum = 0;
    while (!std::feof(file))
    {
        const std::size_t count = std::fread(buffer.data(), 1, buffer.size(), file);
        for (std::size_t i = 0; i < count; ++i)
            sum += buffer[i];
        if (count == 0 && std::ferror(file))
            break;
        if (std::chrono::steady_clock::now() - start > limit)
            break;
    }
    std::clearerr(file);
    return sum;
}

} // namespace

Database::FileState Database::inspect(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path file = std::filesystem::u8path(path);
    const std::filesystem::file_status status = std::filesystem::status(file, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return FileState::Missing;
    if (status.type() != std::filesystem::file_type::regular)
        return FileState::Engine;
    if (std::filesystem::file_size(file, error) == 0 && !error)
        return FileState::Empty;
    try
    {
        const sqlite::ConnectionPtr connection = sqlite::Connection::open(path, sqlite::open_read_only);
        LockType lock(*connection);
        bool tables = false;
        {
            const auto names =
                connection->statement(lock, "SELECT name FROM sqlite_master WHERE type = 'table'")
                    ->reader(lock);
            for (; !names->eof(); names->next(lock))
            {
                std::string name;
                names->get(lock, 0, name);
                for (std::size_t i = 0; i < details::schemaTableCount; ++i)
                    if (name == details::schemaTables[i].name)
                        return FileState::Engine;
                tables = tables || name != "meta";
            }
        }
        if (tables)
            return FileState::Foreign;
        // A stored setting is something a run kept.
        if (connection->has_table(lock, "meta") &&
            !connection->statement(lock, "SELECT 1 FROM meta LIMIT 1")->reader(lock)->eof())
            return FileState::Foreign;
        return FileState::Blank;
    }
    catch (...)
    {
        return FileState::Engine;
    }
}

void Database::makeWhole(const std::string& path, EngineBasics* services, std::chrono::milliseconds busyWait)
{
    const std::string side = path + ".new";
    // Left by a run that ended while making it.
    removeDatabaseFiles(side);
    try
    {
        {
            const Database made(side, services, busyWait, MakingWhole{});
        }
        for (const char* suffix : {"-wal", "-shm", "-journal"})
            std::filesystem::remove(std::filesystem::u8path(path + suffix));
        std::filesystem::rename(std::filesystem::u8path(side), std::filesystem::u8path(path));
    }
    catch (...)
    {
        std::error_code ignored;
        for (const char* suffix : {"", "-journal"})
            std::filesystem::remove(std::filesystem::u8path(side + suffix), ignored);
        throw;
    }
}

Database::Database(const std::string& path, EngineBasics* services, std::chrono::milliseconds busyWait,
                   MakingWhole)
    : version_(-1), services_(services), databaseTime_(0), warmUpSum_(0)
{
    makingWhole_ = true;
    open(path, busyWait);
    upgradeSchema();
}

Database::Database(const std::string& path, EngineBasics* services, std::chrono::milliseconds busyWait)
    : version_(-1), services_(services), databaseTime_(0), warmUpSum_(0)
{
    const FileState state = inspect(path);
    if (state == FileState::Missing || state == FileState::Empty || state == FileState::Blank)
    {
        makeWhole(path, services, busyWait);
        madeWhole_ = true;
    }
    warmUpFile_ = openForWarmUp(path);
    if (warmUpFile_)
        warmUpSum_ = readForWarmUp(warmUpFile_.get(), std::chrono::seconds(5));
    ++warmUps_;
    open(path, busyWait);
    // A file the connection has just made is kept open from now on.
    if (!warmUpFile_)
        warmUpFile_ = openForWarmUp(path);
    upgradeSchema();
}

Database::Database(const std::string& path, EngineBasics* services)
    : Database(path, services, sqlite::kBusyWait)
{
}

Database::Database(const std::string& path) : Database(path, nullptr) {}

Database::~Database() = default;

void Database::open(const std::string& path, std::chrono::milliseconds busyWait)
{
    const auto connect = [&]
    {
        connection_ = sqlite::Connection::open(path, openFlags);
        LockType lock(*connection_);
        connection_->busy_timeout(lock, busyWait);
    };
    connect();
    {
        const sqlite::MetadataPtr metadata = connection_->metadata();
        LockType lock(*connection_);
        version_ = readVersion(path, metadata->get(lock, "version", std::to_string(Version)));
    }
    // The versions of the first builds, whose files are rebuilt.
    if (version_ == 1 || version_ == 2)
    {
        connection_.reset();
        warmUpFile_.reset();
        makeWhole(path, services_, busyWait);
        madeWhole_ = true;
        version_ = Version;
        connect();
        warmUpFile_ = openForWarmUp(path);
        connection_->metadata();
    }

    // A page cache of up to 32 MiB: the loading re-writes every stored action
    // and its user in one transaction per task, and with SQLite's 2 MiB the
    // changed pages spilled to the journal mid-way and the reads between
    // them went back to the file. A file being made whole keeps the rollback
    // journal: each commit is then in the file itself, and a commit that
    // cannot be written fails instead of waiting in a log.
    for (const char* pragma :
         {"PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL",
          "PRAGMA temp_store = MEMORY", "PRAGMA cache_size = -32768"})
        if (!makingWhole_ || std::strcmp(pragma, "PRAGMA journal_mode = WAL") != 0)
            connection_->execute(pragma);
}

void Database::upgradeSchema()
{
    // Declared before the transaction, so the key checks come back on only
    // after the transaction has committed or rolled back.
    const ForeignKeysOffWhileUpgrading keys(*connection_, version_ < Version);

    // The statements below take the lock one at a time; the transaction object
    // rolls everything back if any of them throws.
    sqlite::TransactionPtr transaction;
    {
        LockType lock(*connection_);
        transaction = connection_->transaction(lock);
    }

    bool anyTable = false;
    for (std::size_t i = 0; i < details::schemaTableCount; ++i)
    {
        const details::SchemaTable& table = details::schemaTables[i];
        if (connection_->has_table(table.name))
        {
            anyTable = true;
            upgradeTable(table.name);
        }
        else if (table.create)
        {
            connection_->execute(table.create);
            createdTable(table.name);
        }
    }

    for (std::size_t i = 0; i < details::schemaIndexCount; ++i)
    {
        const details::SchemaIndex& index = details::schemaIndexes[i];
        if (!connection_->has_index(index.table, index.name))
            connection_->execute(std::string("CREATE INDEX ") + index.name + " ON " + index.table + "(" +
                                 index.column + ")");
    }

    const sqlite::MetadataPtr metadata = connection_->metadata();
    LockType lock(*connection_);
    if (version_ > Version)
    {
        // Written by a newer build: stamping it down would make that build
        // skip its own upgrades.
        if (services_)
            services_->log()->write(LogLevel::Warning, "Database",
                                    boost::format("Schema version %1% is newer than %2%; kept") % version_ %
                                        Version);
    }
    else
    {
        version_ = Version;
        metadata->set(lock, "version", Version);
    }
    transaction->commit(lock);
    madeAtOpen_ = !anyTable || madeWhole_;
}

bool Database::madeAtOpen() const
{
    return madeAtOpen_;
}

std::int64_t Database::warmUp(const std::string& path, std::chrono::nanoseconds limit)
{
    const boost::shared_ptr<FILE> file = openForWarmUp(path);
    return file ? readForWarmUp(file.get(), limit) : 0;
}

void Database::warmUpHeld(const LockType&, std::chrono::nanoseconds limit)
{
    warmUpSum_ = warmUpFile_ ? readForWarmUp(warmUpFile_.get(), limit) : 0;
    ++warmUps_;
}

std::uint64_t Database::warmUpCount() const
{
    return warmUps_;
}

void Database::warmUpForLoading()
{
    LockType lock(*connection_);
    warmUpHeld(lock, details::loadWarmUpLimit);
}

boost::uuids::uuid Database::emptyUuid() const
{
    return emptyUuidValue;
}

Database::WriteBatch::WriteBatch(Database& database) : database_(database)
{
    LockType lock(*database.connection_);
    transaction_ = database.connection_->transaction(lock);
}

Database::WriteBatch::~WriteBatch()
{
    try
    {
        transaction_->commit();
    }
    catch (...)
    {
        // The transaction is still active: letting it go rolls it back.
        database_.logFailure("Write batch not committed: " +
                             boost::current_exception_diagnostic_information());
    }
}

sqlite::StatementPtr Database::repeated(const LockType& lock, Repeated which, const char* sql)
{
    sqlite::StatementPtr& statement = repeated_[which];
    if (!statement)
        statement = connection_->statement(lock, sql);
    return statement;
}

int Database::runRepeated(const LockType& lock, sqlite::Statement& statement)
{
    // A reset after a failed run repeats the failure, which has been thrown
    // already; the statement is ready again either way.
    const auto reset = [&]
    {
        try
        {
            statement.reset(lock);
        }
        catch (...)
        {
        }
    };
    int changes = 0;
    try
    {
        changes = statement.execute(lock);
    }
    catch (...)
    {
        reset();
        throw;
    }
    reset();
    return changes;
}

std::function<void(const std::string&)> Database::rowLog() const
{
    EngineBasics* services = services_;
    return [services](const std::string& text)
    {
        if (services)
            services->log()->write(LogLevel::Error, "Database", text);
    };
}

std::string details::rowKeyText(const LockType& lock, sqlite::DataReader& reader)
{
    boost::optional<std::string> bytes;
    reader.get(lock, 0, bytes);
    if (!bytes)
        return "NULL";
    static const char digits[] = "0123456789ABCDEF";
    std::string text = "X'";
    for (const unsigned char c : *bytes)
    {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text + "'";
}

void Database::logFailure(const std::string& text)
{
    if (services_)
        services_->log()->write(LogLevel::Warning, "Database", text);
}

} // namespace instagramcommunity
} // namespace velquor
