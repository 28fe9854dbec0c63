// context.db while another process (the sqlite3 shell) holds its write lock:
// the opening and a save wait for the lock within their bound and go on once
// it is released; past the bound they give SQLite's busy error, and what the
// file held stays. How long a waiter waited is SQLite's own count of the
// sleeps its busy handler asked.

#include <chrono>
#include <cstdio>
#include <future>
#include <memory>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>
#include <sqlite3.h>

#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/db/DatabaseEntries.h>
#include <velquor/sqlite/SQLiteAPI.h>
#include <velquor/testkit/SqliteWaits.h>
#include <velquor/testkit/TempDir.h>
#include <velquor/testkit/Waiting.h>

extern char** environ;

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using std::chrono::milliseconds;

// The sqlite3 shell in a process of its own holding the file's write lock
// from its start until release(); it touches a file once it holds it.
class LockHolder
{
public:
    explicit LockHolder(const std::string& database, const std::string& signal)
    {
        int in[2];
        if (::pipe2(in, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char* const argv[] = {const_cast<char*>("sqlite3"), const_cast<char*>(database.c_str()), nullptr};
        if (posix_spawnp(&pid_, "sqlite3", &actions, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        input_ = in[1];
        send("BEGIN IMMEDIATE;\nINSERT INTO AdditionalFiles (filename, path, version) VALUES ('held', '', "
             "0);\n"
             ".system touch '" +
             signal + "'\n");
    }

    ~LockHolder() { release(); }

    bool running() const { return pid_ > 0; }

    void release()
    {
        if (input_ < 0)
            return;
        send("ROLLBACK;\n.quit\n");
        ::close(input_);
        input_ = -1;
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
    }

private:
    void send(const std::string& text)
    {
        if (input_ >= 0 && ::write(input_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
            ADD_FAILURE() << "the shell took less than its commands";
    }

    pid_t pid_ = -1;
    int input_ = -1;
};

class BusyDatabase : public ::testing::Test
{
protected:
    std::string file() const { return folder_.file("context.db"); }

    // Holds the lock from a second process; true once it has it.
    bool holdLock(std::unique_ptr<LockHolder>& holder)
    {
        const std::string signal = folder_.file("locked");
        std::remove(signal.c_str());
        holder = std::make_unique<LockHolder>(file(), signal);
        return holder->running() && testkit::eventually([&] { return ::access(signal.c_str(), F_OK) == 0; });
    }

    static DatabaseAdditionalFilesEntry entry(const std::string& name)
    {
        DatabaseAdditionalFilesEntry stored;
        stored.filename = name;
        stored.path = "/models/" + name;
        stored.version = 3;
        return stored;
    }

    static std::vector<std::string> names(Database& database)
    {
        std::vector<std::string> found;
        for (const DatabaseAdditionalFilesEntry& each : database.loadAdditionalFiles({"a", "b", "held"}))
            found.push_back(each.filename);
        return found;
    }

    // Outlives every connection a test opens.
    testkit::SqliteWaits waits_;
    testkit::TempDir folder_;
};

// The lock is held over the opening and then over a save until each has
// waited two seconds, the fault's own length, by its own count: both go on
// once it is released.
TEST_F(BusyDatabase, ALockHeldForTwoSecondsIsWaitedFor)
{
    {
        Database first(file());
        first.updateAdditionalFile(entry("a"));
    }
    std::unique_ptr<LockHolder> holder;
    const auto waitedTwoSeconds = [&](std::future<void>& waiter)
    {
        const auto since = waits_.slept();
        return waits_.waitFor(since + std::chrono::seconds(2),
                              [&] { return waiter.wait_for(milliseconds(0)) == std::future_status::ready; });
    };

    ASSERT_TRUE(holdLock(holder));
    std::unique_ptr<Database> database;
    std::future<void> opened =
        std::async(std::launch::async, [&] { database = std::make_unique<Database>(file()); });
    EXPECT_TRUE(waitedTwoSeconds(opened)) << "the opening did not wait";
    holder->release();
    ASSERT_NO_THROW(opened.get());

    ASSERT_TRUE(holdLock(holder));
    std::future<void> saved =
        std::async(std::launch::async, [&] { database->updateAdditionalFile(entry("b")); });
    EXPECT_TRUE(waitedTwoSeconds(saved)) << "the save did not wait";
    holder->release();
    EXPECT_NO_THROW(saved.get());
    EXPECT_EQ(names(*database), (std::vector<std::string>{"a", "b"}));
}

// Held past the bound (here 200 ms): the save fails busy once it has waited
// the whole bound, nothing stored is lost, and the same save goes through
// once the lock is gone.
TEST_F(BusyDatabase, ALockHeldPastTheBoundGivesTheBusyErrorAndLosesNothing)
{
    Database database(file(), nullptr, milliseconds(200));
    database.updateAdditionalFile(entry("a"));
    std::unique_ptr<LockHolder> holder;
    ASSERT_TRUE(holdLock(holder));
    const auto before = waits_.slept();
    try
    {
        database.updateAdditionalFile(entry("b"));
        ADD_FAILURE() << "saved while another process held the lock";
    }
    catch (const sqlite::sqlite_error& error)
    {
        const int* code = boost::get_error_info<sqlite::errinfo_sqlite_code>(error);
        ASSERT_TRUE(code) << error.what();
        EXPECT_EQ(SQLITE_BUSY, *code & 0xff) << error.what();
    }
    EXPECT_GE(waits_.slept() - before, milliseconds(200));
    holder->release();
    EXPECT_EQ(names(database), std::vector<std::string>{"a"});
    database.updateAdditionalFile(entry("b"));
    EXPECT_EQ(names(database), (std::vector<std::string>{"a", "b"}));
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
