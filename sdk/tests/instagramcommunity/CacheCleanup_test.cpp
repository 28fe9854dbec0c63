// The media-cache cleanup of the loading run: which files of "photos" and
// "users" go, how often it runs, and what a failure leaves.

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "DatabaseTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

namespace fs = std::filesystem;
using Progress = std::pair<unsigned, CoreLoadingState>;

// Prepares a data folder and a database in which one user with a picture is on an account's black
// list, then opens it again. The tests add files with touch(), run cleanup(), and look at the
// files left, the reports, the log and the stored time.
class CacheCleanup : public test::DatabaseTest
{
protected:
    void SetUp() override
    {
        DatabaseTest::SetUp();
        fs::create_directories(path("data"));
        open(path("data"));
        // "known" is the file id of a user's picture that a list refers to.
        const boost::uuids::uuid user = addUser("kept", addMedia(path("data/users/0A/known.jpg")));
        // The row ties the user to an account; it is the reference that makes the picture's id
        // count as known.
        DatabaseRelationshipEntry row;
        row.accountId = addAccount();
        row.userId = user;
        row.username = "kept";
        row.instagramId = "id-kept";
        row.relationshipType = DatabaseRelationshipType::BlackList;
        database().updateRelationship(row);
        // A later run's Core: the run that makes a database cleans nothing.
        open(path("data"));
    }

    fs::path data(const std::string& relative) const { return fs::path(path("data")) / relative; }

    void touch(const std::string& relative)
    {
        // std::ofstream does not create folders, and without this it would fail silently and leave
        // no file.
        fs::create_directories(data(relative).parent_path());
        std::ofstream(data(relative)) << "x";
    }

    // Returns the reports in the order they came. They are collected in a local vector, so the
    // code relies on cleanupCache making its calls before it returns.
    std::vector<Progress> cleanup()
    {
        std::vector<Progress> reports;
        core_->cleanupCache([&reports](unsigned p, CoreLoadingState s) { reports.push_back({p, s}); });
        return reports;
    }

    std::string lastCleanup() { return value("SELECT value FROM meta WHERE name = 'lastCleanup'"); }
};

TEST_F(CacheCleanup, UnknownFilesGoKnownOnesAndFoldersStay)
{
    struct Case
    {
        const char* file;
        bool kept;
    };
    // What counts is the file name without its last extension, in whichever of the two folders and
    // at whatever depth. "known.tmp.jpg" gives "known.tmp", which is not a known id, so it goes,
    // while "known" without an extension stays.
    const Case cases[] = {
        {"photos/26/known.jpg", true},
        {"photos/26/X.jpg", false},
        {"users/0A/known.jpg", true},
        {"users/FF/known", true},
        {"users/FF/other", false},
        {"photos/00/known.tmp.jpg", false},
        {"photos/26/deeper/known.png", true},
        {"photos/26/deeper/gone.png", false},
    };
    for (const Case& c : cases)
        touch(c.file);

    // Taken before the run, so the time the run stores cannot be smaller.
    const long before = static_cast<long>(std::time(nullptr));
    const std::vector<Progress> reports = cleanup();
    EXPECT_EQ((std::vector<Progress>{{3, CoreLoadingState::CacheCleanup},
                                     {6, CoreLoadingState::CacheCleanup},
                                     {9, CoreLoadingState::CacheCleanup}}),
              reports);
    for (const Case& c : cases)
        EXPECT_EQ(c.kept, fs::exists(data(c.file))) << c.file;
    EXPECT_TRUE(fs::is_directory(data("photos/26/deeper")));
    // No case above puts a file in photos/FF, so this looks at a folder without files.
    EXPECT_TRUE(fs::is_directory(data("photos/FF")));
    EXPECT_GE(std::stol(lastCleanup()), before);
    const std::vector<std::string> steps = logLines(4, "Core");
    EXPECT_EQ(1, std::count(steps.begin(), steps.end(), "Perform cache cleanup"));

    // Within the interval nothing is reported and nothing removed.
    touch("photos/26/X.jpg");
    // The first run has just stored its time, so this one is skipped and the unknown file
    // survives.
    EXPECT_TRUE(cleanup().empty());
    EXPECT_TRUE(fs::exists(data("photos/26/X.jpg")));
}

TEST_F(CacheCleanup, RunsOnlyWhenTheLastOneIsOlderThanTheInterval)
{
    // 64 bits wide, because one case adds 2^32 to it.
    const long long now = static_cast<long long>(std::time(nullptr));
    struct Case
    {
        const char* name;
        // Put into the statement as it stands, which is why the text value in the last case brings
        // its own quotes.
        std::string stored; // SQL value; "" for no entry
        bool runs;
    };
    // The rows at 25 hours and one hour lie on either side of the interval. A time ahead of now
    // counts as recent, and one that is not a number counts as no time at all.
    const Case cases[] = {
        {"never", "", true},
        {"25 hours ago", std::to_string(now - 25 * 3600), true},
        {"an hour ago", std::to_string(now - 3600), false},
        // Past 2^31: read as 32 bits it would look long ago.
        {"a 64-bit time", std::to_string(now + (1LL << 32)), false},
        {"unreadable", "'soon'", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A case that runs stores a new time, and a case with a value leaves its row; either would
        // decide the next case.
        exec("DELETE FROM meta WHERE name = 'lastCleanup'");
        if (!c.stored.empty())
            exec("INSERT INTO meta (name, value) VALUES ('lastCleanup', " + c.stored + ")");
        touch("photos/26/X.jpg");
        // A full run makes three reports, a skipped one makes none.
        EXPECT_EQ(c.runs ? 3u : 0u, cleanup().size());
        EXPECT_EQ(!c.runs, fs::exists(data("photos/26/X.jpg")));
    }
}

TEST_F(CacheCleanup, AMissingPhotosFolderFailsBeforeUsersAndKeepsTheTime)
{
    // A run that got as far as "users" would remove this file, so its survival shows where the run
    // stopped.
    touch("users/FF/other");
    fs::remove_all(data("photos"));
    EXPECT_EQ((std::vector<Progress>{{3, CoreLoadingState::CacheCleanup}}), cleanup());
    const std::vector<std::string> errors = logLines(2, "Core");
    ASSERT_EQ(1u, errors.size());
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // system's own wording open.
    EXPECT_EQ(0u, errors.front().rfind("Cache cleanup failed: ", 0));
    EXPECT_TRUE(fs::exists(data("users/FF/other")));
    // With no time stored, the next loading run tries again instead of waiting out the interval.
    EXPECT_EQ("<no row>", lastCleanup());
}

TEST_F(CacheCleanup, WithoutADataFolderNothingIsWalked)
{
    // Relative to the working directory, "photos" may be anybody's.
    open();
    // Not even the first report is made, unlike with a missing "photos" folder: the check comes
    // before the steps.
    EXPECT_TRUE(cleanup().empty());
    const std::vector<std::string> errors = logLines(2, "Core");
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ(0u, errors.front().rfind("Cache cleanup failed: ", 0));
    const std::vector<std::string> all = logLines();
    EXPECT_EQ(1, std::count(all.begin(), all.end(), "std::exception::what: no data folder"));
    EXPECT_EQ("<no row>", lastCleanup());
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
