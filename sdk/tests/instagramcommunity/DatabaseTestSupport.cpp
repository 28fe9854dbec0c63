/*
 * Runs a Core on a database in a temporary folder and lets tests look at that database and its log
 * from outside. SetUp makes the folder and captures standard output, open() creates the Core, and
 * TearDown disposes it before the folder goes. Raw SQL and row checks use a second connection,
 * while the add functions write through the Database, so they need open() first. The free
 * functions wait for list changes, turn exceptions into text and keep tests away from the default
 * services.
 */
#include "DatabaseTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <mutex>

#include "accounts/details/AccountImpl.h"
#include <velquor/instagramcommunity/accounts/UsersListInternal.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/sqlite/DataReader.h>
#include <velquor/sqlite/Statement.h>
#include <velquor/sqlite/Uuid.h>
#include <velquor/testkit/Waiting.h>

namespace velquor
{
namespace instagramcommunity
{
namespace test
{

// The result must fit both between the quotes of an SQL x'...' literal and in comparisons with
// SQLite's own hex().
std::string hex(const boost::uuids::uuid& id)
{
    return velquor::uuidToString(id);
}

// Returns true once the user is in the list, or false after 30 seconds. The signal merely wakes
// the wait; list.check() decides, so other users being added does no harm.
bool waitForMember(UsersListInternal& list, const boost::shared_ptr<User>& user,
                   const std::function<void()>& change)
{
    struct Wake
    {
        std::mutex mutex;
        std::condition_variable changed;
    };
    // Shared with the slot, which may still be running on another thread when the connection is
    // closed and this function returns.
    const auto wake = std::make_shared<Wake>();
    // Connected before the change, or an addition made at once could be missed.
    boost::signals2::scoped_connection connection = list.addedSignal().connect(
        [wake](const boost::shared_ptr<User>&)
        {
            // The lock keeps a notification from falling between the check and the start of the
            // wait, where it would be lost.
            std::lock_guard<std::mutex> lock(wake->mutex);
            wake->changed.notify_all();
        });
    // Runs without the mutex held, because the signal may fire on this very thread and the slot
    // locks it.
    change();
    std::unique_lock<std::mutex> lock(wake->mutex);
    return wake->changed.wait_for(lock, std::chrono::seconds(30), [&] { return list.check(user); });
}

bool addToList(UsersListInternal& list, const boost::shared_ptr<User>& user)
{
    return waitForMember(list, user, [&] { list.add(user); });
}

// Gives "sqlite_error 19" for a constraint failure, the message of other standard exceptions, or
// "no failure". The SQLite handler stands first so that the general one does not take its errors
// and drop the code.
std::string failureOf(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const sqlite::sqlite_error& e)
    {
        // Null when the exception carries no code; -1 is then reported.
        const int* code = boost::get_error_info<sqlite::errinfo_sqlite_code>(e);
        return "sqlite_error " + std::to_string(code ? *code : -1);
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "no failure";
}

// Swaps the service addresses still at their defaults for a local port, and leaves those a test
// has set itself.
CoreOptions withoutRealServices(CoreOptions options)
{
    const CoreOptions defaults;
    if (options.geolocationService == defaults.geolocationService)
        options.geolocationService = "https://127.0.0.1:1/loc";
    if (options.geolocationDataService == defaults.geolocationDataService)
        options.geolocationDataService = "https://127.0.0.1:1/geo";
    return options;
}

void DatabaseTest::SetUp()
{
    // mkdtemp overwrites the six X in place, hence the modifiable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "velquor-engine-db-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    file_ = path("context.db");
    // The engine log also writes to standard output; it is shown only when
    // the test fails.
    previousOut_ = std::cout.rdbuf(captured_.rdbuf());
}

void DatabaseTest::TearDown()
{
    observer_.reset();
    if (core_)
        core_->dispose();
    core_.reset();
    // The stream outlives the fixture, so it must stop pointing at captured_ before that buffer is
    // destroyed.
    std::cout.rdbuf(previousOut_);
    if (HasFailure())
        std::cout << captured_.str();
    // With an error code remove_all does not throw, so a leftover file cannot fail a test.
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

// May be called again to reopen the same file, as after a restart. The old Core is disposed and
// released first, and the log is kept, so its lines span all Cores of the test.
Database& DatabaseTest::open(const std::string& tempPath, const CoreOptions& options)
{
    if (core_)
        core_->dispose();
    core_.reset();
    if (!log_)
        log_ = velquor::Log::create(path("log.txt"));
    core_ = Core::create(log_, file_, tempPath, withoutRealServices(options));
    return core_->database();
}

std::vector<std::string> DatabaseTest::logLines() const
{
    std::vector<std::string> lines;
    std::ifstream in(path("log.txt"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Returns the text behind the marks: for " [3]  [Database] failed", level 3 and "Database" give
// "failed". An empty category selects the lines that have none, not the lines of every category.
std::vector<std::string> DatabaseTest::logLines(int level, const std::string& category) const
{
    const std::string levelMark = " [" + std::to_string(level) + "] ";
    const std::string categoryMark = category.empty() ? std::string() : " [" + category + "] ";
    std::vector<std::string> matching;
    for (const std::string& line : logLines())
    {
        const std::size_t at = line.find(levelMark);
        if (at == std::string::npos)
            continue;
        const std::string rest = line.substr(at + levelMark.size());
        if (category.empty() ? rest.rfind(" [", 0) != 0 : rest.rfind(categoryMark, 0) == 0)
            matching.push_back(rest.substr(categoryMark.size()));
    }
    return matching;
}

sqlite::Connection& DatabaseTest::observer()
{
    // Opened on first use and kept until TearDown, also across further calls of open().
    if (!observer_)
    {
        observer_ = sqlite::Connection::open(file_, sqlite::open_read_write | sqlite::open_create);
        // The Core may be writing on its own threads when a test reads or
        // changes rows: wait for its lock as another program would. The
        // bound only ends a test that would otherwise hang.
        sqlite::Connection::LockType lock(*observer_);
        observer_->busy_timeout(lock, testkit::kDeadline);
    }
    return *observer_;
}

void DatabaseTest::exec(const std::string& sql)
{
    observer().execute(sql);
}

// Joins the columns of each row with "|", as in "20|ann renamed|ig-ann". NULL becomes the word
// NULL, which keeps it apart from an empty text. The lock is held until the last row is read.
std::vector<std::string> DatabaseTest::rows(const std::string& sql)
{
    sqlite::Connection& connection = observer();
    sqlite::Connection::LockType lock(connection);
    const sqlite::StatementPtr statement = connection.statement(lock, sql);
    std::vector<std::string> result;
    for (sqlite::DataReaderPtr reader = statement->reader(lock); !reader->eof(); reader->next(lock))
    {
        std::string row;
        for (int column = 0; column < reader->count(); ++column)
        {
            boost::optional<std::string> cell;
            reader->get(lock, column, cell);
            row += (column ? "|" : "") + (cell ? *cell : std::string("NULL"));
        }
        result.push_back(row);
    }
    return result;
}

std::string DatabaseTest::value(const std::string& sql)
{
    const std::vector<std::string> all = rows(sql);
    // Differs from the "NULL" of a row whose first column is null.
    return all.empty() ? std::string("<no row>") : all.front();
}

long long DatabaseTest::count(const std::string& table)
{
    return std::stoll(value("SELECT count(*) FROM " + table));
}

// Renders every table as text, so that two dumps can be compared to prove nothing changed. quote()
// keeps NULL, numbers, texts and blobs distinct. Sorting uses the first two columns, so each table
// needs at least two.
std::string DatabaseTest::dump()
{
    std::string all;
    for (const std::string& table : rows("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT "
                                         "LIKE 'sqlite_%' ORDER BY name"))
    {
        all += "== " + table + "\n";
        std::vector<std::string> columns = rows("SELECT name FROM pragma_table_info('" + table + "')");
        std::string select;
        for (const std::string& column : columns)
            select += (select.empty() ? "" : ", ") + std::string("quote(\"") + column + "\")";
        for (const std::string& row : rows("SELECT " + select + " FROM \"" + table + "\" ORDER BY 1, 2"))
            all += row + "\n";
    }
    return all;
}

// No id is set here or in the functions below, so each call asks for a new row and returns the id
// it was given.
boost::uuids::uuid DatabaseTest::addAccount(const std::string& name)
{
    DatabaseAccountEntry entry;
    entry.user = name;
    entry.enabled = 1;
    return database().updateAccount(entry);
}

// A thumbnail has to be the id of existing downloaded media, for example from addMedia(); an
// unknown id makes the write fail.
boost::uuids::uuid DatabaseTest::addUser(const std::string& name, const OptionalUuid& thumbnail)
{
    DatabaseUserEntry entry;
    entry.name = name;
    entry.instagramId = "id-" + name;
    entry.downloadedThumbnailId = thumbnail;
    return database().updateUser(entry);
}

boost::uuids::uuid DatabaseTest::addPhoto(const std::string& code, const OptionalUuid& thumbnail,
                                          const OptionalUuid& media)
{
    DatabasePhotoEntry entry;
    entry.instagramCode = code;
    entry.instagramId = "media-" + code;
    entry.downloadedThumbnailId = thumbnail;
    entry.downloadedMediaId = media;
    return database().updatePhoto(entry);
}

boost::uuids::uuid DatabaseTest::addMedia(const std::string& mediaPath)
{
    DatabaseDownloadedMediaEntry entry;
    entry.path = mediaPath;
    return database().updateDownloadedMedia(entry);
}

boost::uuids::uuid DatabaseTest::addSearch(const boost::uuids::uuid& accountId, std::int64_t timestamp)
{
    DatabaseSearchEntry entry;
    entry.accountId = accountId;
    entry.timestamp = timestamp;
    entry.title = "search " + std::to_string(timestamp);
    return database().updateSearch(entry);
}

boost::uuids::uuid DatabaseTest::addTask(const boost::uuids::uuid& accountId, int state, int type)
{
    DatabaseActionTaskEntry entry;
    entry.accountId = accountId;
    entry.state = state;
    entry.type = type;
    return database().updateActionTask(entry, false);
}

void OwnerAccountTest::SetUp()
{
    DatabaseTest::SetUp();
    open();
    // Set before the account exists, so it joins a Core whose activity feed is already off.
    core_->setDisableActivityFeed(true);
    account_ = AccountImpl::create(core_, "owner");
    // The account is created against the Core but belongs to it only after this call; without it
    // the tests would have no owner to work with.
    ASSERT_TRUE(core_->addAccount(account_));
}

} // namespace test
} // namespace instagramcommunity
} // namespace velquor
