/*
 * Checks that DataWorker stores bytes or a copied file in a folder under a new name and deletes
 * such files, and that DownloadedMedia and TaskWorkerResult carry their fields unchanged. The two
 * kinds of copy fail differently: bytes that cannot be written give an empty path, while a missing
 * source file throws. The file tests use a temporary folder of their own, and two of them count
 * its entries to find leftovers.
 */
#include <velquor/instagramcommunity/db/DataWorker.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <boost/optional/optional_io.hpp>
#include <boost/regex.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <velquor/testkit/TempDir.h>
#include <velquor/testkit/TestUtils.h>

namespace velquor
{
namespace instagramcommunity
{
namespace
{

namespace fs = std::filesystem;

// Counts the direct entries of the folder, subfolders included, without going down into them.
std::size_t filesIn(const std::string& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(DataWorker, CopiesBytesUnderFreshNames)
{
    const testkit::TempDir dir;
    // The zero byte in the middle would cut the copy short if the data were handled as a C string.
    const std::vector<unsigned char> data = {0xFF, 0xD8, 0xFF, 0x00, 0x42};
    const std::string first = DataWorker::CopyData(data, dir.path());
    const std::string second = DataWorker::CopyData(data, dir.path());
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    EXPECT_NE(first, second);
    // The fixed 4 and the [89ab] are the version and variant digits of a random UUID, so the
    // pattern checks the kind of name as well as its shape.
    const boost::regex name(dir.path() +
                            R"(/[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\.jpeg)");
    EXPECT_TRUE(boost::regex_match(first, name)) << first;
    EXPECT_TRUE(boost::regex_match(second, name)) << second;
    EXPECT_EQ(std::string(data.begin(), data.end()), testkit::readFile(first));
    EXPECT_EQ(2u, filesIn(dir.path()));

    // No data is still a success: the file exists with length 0 and its path comes back, so an
    // empty path can stand for failure.
    const std::string empty = DataWorker::CopyData(std::vector<unsigned char>(), dir.path());
    ASSERT_FALSE(empty.empty());
    EXPECT_EQ(0u, fs::file_size(empty));

    // The target folder is not created on demand.
    EXPECT_EQ("", DataWorker::CopyData(data, dir.file("missing")));

    EXPECT_TRUE(DataWorker::DeleteData(first));
    EXPECT_FALSE(fs::exists(first));
    // DeleteData answers true only when it removed a file, so a second call for the same path
    // gives false.
    EXPECT_FALSE(DataWorker::DeleteData(first));
    EXPECT_FALSE(DataWorker::DeleteData(dir.file("never-there.jpeg")));
}

TEST(DataWorker, ShortWriteLeavesNothing)
{
    const testkit::TempDir dir;
    // The file size limit stands in for a full disk: writes past it fail
    // with EFBIG once the signal is ignored. Each test runs in a process of
    // its own, so the limit touches nothing else.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &saved));
    rlimit small = saved;
    // Only the soft limit is lowered; the hard one keeps its value, so the process may raise the
    // limit again below.
    small.rlim_cur = 4096;
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
    // 64 KiB passes the 4096-byte limit part of the way through, while the 1024 bytes below stay
    // under it and show that the limit alone causes the failure.
    const std::string path = DataWorker::CopyData(std::vector<unsigned char>(64 * 1024, 0x5A), dir.path());
    const std::string fits = DataWorker::CopyData(std::vector<unsigned char>(1024, 0x5A), dir.path());
    // The limit is lifted before the checks, so that nothing they write to a file is cut off by
    // it.
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &saved));
    EXPECT_EQ("", path);
    ASSERT_FALSE(fits.empty());
    // One file remains, the one that fits: the part of the large one that was written has been
    // removed.
    EXPECT_EQ(1u, filesIn(dir.path()));
}

TEST(DataWorker, CopiesFiles)
{
    const testkit::TempDir dir;
    testkit::writeFile(dir.file("source.png"), "picture");
    const std::string copy = DataWorker::CopyData(dir.file("source.png"), dir.path());
    // The copy is named .jpeg although the source is a .png; the extension does not follow the
    // source.
    EXPECT_TRUE(boost::regex_match(copy, boost::regex(".*/[0-9a-f-]{36}\\.jpeg"))) << copy;
    EXPECT_EQ("picture", testkit::readFile(copy));
    EXPECT_THROW(DataWorker::CopyData(dir.file("missing.png"), dir.path()), fs::filesystem_error);
}

TEST(DownloadedMedia, Records)
{
    DownloadedMedia fresh;
    // A record has no id until it is loaded from a row that carries one.
    EXPECT_FALSE(fresh.toDatabaseEntry().id);
    EXPECT_EQ("", fresh.toDatabaseEntry().path);
    fresh.setPath("/data/users/1A/x.jpg");
    EXPECT_EQ("/data/users/1A/x.jpg", fresh.toDatabaseEntry().path);

    DatabaseDownloadedMediaEntry row;
    row.id = boost::uuids::uuid{{1, 2, 3}};
    row.path = "/p.jpg";
    const DownloadedMedia loaded(row);
    EXPECT_EQ(row.id, loaded.toDatabaseEntry().id);
    EXPECT_EQ("/p.jpg", loaded.path());
}

TEST(TaskWorkerResult, Constructors)
{
    EXPECT_EQ(TaskWorkerResult::Empty, TaskWorkerResult().flag());
    const TaskWorkerResult ready(TaskWorkerResult::Ready);
    // Compared with a plain number, as is 3 below, so renumbering the enumerators fails the test.
    EXPECT_EQ(2, ready.flag());
    EXPECT_EQ("", ready.message());
    EXPECT_EQ("", ready.additional());
    const TaskWorkerResult failed(TaskWorkerResult::HttpError, "timed out", "https://x");
    EXPECT_EQ(3, failed.flag());
    EXPECT_EQ("timed out", failed.message());
    EXPECT_EQ("https://x", failed.additional());
    EXPECT_EQ("", TaskWorkerResult(TaskWorkerResult::CannotRun, "invalid query").additional());
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
