// An engine database emptied to zero bytes or left without the engine's
// tables beside the data made with it is refused as a damaged file is, and
// nothing of the folder changes; alone, it is replaced by a new one. A
// database made in a run costs no file of the media cache in that run, and
// the next run's cleanup does its work.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/sqlite/Connection.h>
#include <velquor/testkit/Waiting.h>

#include "DatabaseTestSupport.h"
#include "StandInTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{
namespace
{

namespace fs = std::filesystem;
using LoadReport = std::pair<unsigned, CoreLoadingState>;

// Every regular file below the folder with its bytes.
std::map<std::string, std::string> filesBelow(const fs::path& folder)
{
    std::map<std::string, std::string> found;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
        {
            std::ifstream in(entry.path(), std::ios::binary);
            found[fs::relative(entry.path(), folder).string()] =
                std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    return found;
}

void writeFile(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

class EmptiedDatabase : public StandInTest
{
protected:
    void SetUp() override
    {
        StandInTest::SetUp();
        settings_.serve(*core_);
    }

    fs::path data(const std::string& relative) const { return fs::path(path("data")) / relative; }

    // A new Core over the same files, as the next start makes it.
    void restart()
    {
        open(path("data"), options_);
        reachTheStandIn();
        settings_.serve(*core_);
    }

    // A whole loading run, waited for.
    std::vector<LoadReport> load()
    {
        testkit::Recorder<LoadReport> reports;
        core_->load(
            [&reports](unsigned progress, CoreLoadingState state) {
                reports.add({progress, state});
            });
        EXPECT_TRUE(reports.waitUntil(
            [](const std::vector<LoadReport>& seen)
            {
                return !seen.empty() && (seen.back().second == CoreLoadingState::Finished ||
                                         seen.back().second == CoreLoadingState::Failed);
            }));
        return reports.values();
    }

    void stop()
    {
        if (core_)
            core_->dispose();
        core_.reset();
    }

    // The run reports the cleanup stage once on its way; a cleanup that
    // works reports each of its steps too.
    static bool cleanedUp(const std::vector<LoadReport>& reports)
    {
        int steps = 0;
        for (const LoadReport& report : reports)
            steps += report.second == CoreLoadingState::CacheCleanup;
        return steps > 1;
    }

    SettingsStandIn settings_;
};

TEST_F(EmptiedDatabase, TheRunThatMadeTheDatabaseDeletesNoCacheFileTheNextOneDoes)
{
    // SetUp's Core made the file. The files of a database that was removed:
    // none of them is named by the new one.
    const std::vector<std::string> files = {"photos/26/4F1C.jpg", "photos/00/91AB.jpg", "users/0A/77.jpg"};
    for (const std::string& file : files)
        writeFile(data(file), "photo " + file);
    const std::map<std::string, std::string> before = filesBelow(path("data"));

    const std::vector<LoadReport> first = load();
    ASSERT_EQ(CoreLoadingState::Finished, first.back().second);
    EXPECT_FALSE(cleanedUp(first));
    for (const std::string& file : files)
        EXPECT_EQ(before.at(file), filesBelow(path("data"))[file]) << file;
    EXPECT_EQ("<no row>", value("SELECT value FROM meta WHERE name = 'lastCleanup'"));

    restart();
    const std::vector<LoadReport> second = load();
    ASSERT_EQ(CoreLoadingState::Finished, second.back().second);
    EXPECT_TRUE(cleanedUp(second));
    for (const std::string& file : files)
        EXPECT_FALSE(fs::exists(data(file))) << file;
    EXPECT_NE("<no row>", value("SELECT value FROM meta WHERE name = 'lastCleanup'"));
}

// What lies beside context.db, what is left of it, and whether it is then
// refused; the 100-byte cut is the damage SQLite itself finds, and the empty
// file, a database without a table and one with none of the engine's get
// the same error. Without anything beside it, such a file is what a first
// start that did not finish left: a whole new one takes its place.
struct Beside
{
    const char* name;
    const char* file; // below the data folder; null for none
    bool toldByTheApplication;
    std::size_t keptBytes;
    const char* madeBy; // SQL of a new database in its place; null: cut to keptBytes
    bool refused;
};

const char kBlank[] = "PRAGMA user_version = 7";
const char kMetaOnly[] = "CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT) WITHOUT ROWID";
const char kForeign[] = "CREATE TABLE Notes (text TEXT); INSERT INTO Notes VALUES ('kept')";

const Beside kBeside[] = {
    {"a photo", "photos/26/4F1C.jpg", false, 0, nullptr, true},
    {"a user picture", "users/0A/77.jpg", false, 0, nullptr, true},
    {"data the application keeps", nullptr, true, 0, nullptr, true},
    {"a photo, the file cut to 100 bytes", "photos/26/4F1C.jpg", false, 100, nullptr, true},
    {"a photo, a database without a table", "photos/26/4F1C.jpg", false, 0, kBlank, true},
    {"a photo, a database with an empty meta table", "photos/26/4F1C.jpg", false, 0, kMetaOnly, true},
    {"a photo, a database of another program", "photos/26/4F1C.jpg", false, 0, kForeign, true},
    {"data the application keeps, a database without a table", nullptr, true, 0, kBlank, true},
    {"nothing", nullptr, false, 0, nullptr, false},
    {"nothing, a database without a table", nullptr, false, 0, kBlank, false},
    {"nothing, a database with an empty meta table", nullptr, false, 0, kMetaOnly, false},
};

TEST_F(EmptiedDatabase, AnEmptiedFileBesideDataIsRefusedAndNothingChanges)
{
    for (const Beside& c : kBeside)
    {
        SCOPED_TRACE(c.name);
        stop();
        fs::remove_all(path("data"));
        fs::remove(file());
        fs::create_directories(path("data"));
        restart();
        stop();
        if (c.file)
            writeFile(data(c.file), "bytes of " + std::string(c.file));
        if (c.madeBy)
        {
            // Another file in its place while nothing has it open.
            fs::remove(file());
            sqlite::Connection::open(file(), sqlite::open_read_write | sqlite::open_create)
                ->execute(c.madeBy);
        }
        else
        {
            // The file loses its contents while nothing has it open.
            fs::resize_file(file(), c.keptBytes);
        }
        std::map<std::string, std::string> before = filesBelow(folder_);

        CoreOptions options = options_;
        options.dataBesideDatabase = c.toldByTheApplication;
        const std::string failure = failureOf([&] { open(path("data"), options); });
        if (!c.refused)
        {
            EXPECT_EQ("no failure", failure);
            // A new file, and the cleanup of the next run does the work.
            EXPECT_TRUE(core_->database().madeAtOpen());
            stop();
            const sqlite::ConnectionPtr made = sqlite::Connection::open(file(), sqlite::open_read_only);
            EXPECT_TRUE(made->has_table("Account"));
            EXPECT_TRUE(made->has_table("SchedulingPosts"));
            EXPECT_FALSE(fs::exists(file() + ".new"));
            continue;
        }
        EXPECT_EQ("sqlite_error 11", failure);
        std::map<std::string, std::string> after = filesBelow(folder_);
        // Only the engine log may have grown.
        after["log.txt"] = before["log.txt"];
        EXPECT_TRUE(before == after);
        if (!c.madeBy)
        {
            EXPECT_EQ(c.keptBytes, fs::file_size(file()));
        }
    }
}

} // namespace
} // namespace test
} // namespace instagramcommunity
} // namespace velquor
