// The file provider against a stand-in of the maker's settings server: the
// file list and the files it names.

#include <velquor/instagramcommunity/core/FileProvider.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestCertificates.h>
#include <velquor/testkit/TestUtils.h>
#include <velquor/testkit/Waiting.h>

#include "CoreTestSupport.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

namespace fs = std::filesystem;
using FileMap = std::map<std::string, std::string>;
using Json = nlohmann::json;

const char kListPath[] = "/app/settings/tandrel-classificators.json";

// Pairs a core with a loopback server. entry() puts a file on the server and returns its list
// element, serveList() publishes the elements, and provide() starts a provision, whose outcome
// shows either in delivered or as a log line awaited with ended().
class FileProviderTest : public ::testing::Test
{
protected:
    FileProviderTest()
    {
        // The client has to accept the server's test certificate, so this must be set before the
        // first request.
        fixture.core->getHttpContext().connectionSettings()->caFile =
            testkit::TestCertificates::instance().caFile();
        // Each test has names of its own.
        prefix = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // In the test TheSizeDecides the base "a" becomes "TheSizeDecidesa".
    std::string name(const std::string& base) const { return prefix + base; }
    std::string folder() const { return fixture.dataPath + "/classification"; }
    // The final path carries no version; the same path with "V1" added is where the tests look for
    // a download left behind.
    std::string installed(const std::string& base) const { return folder() + "/" + name(base); }

    // A list element for the file served under the wanted name, version 1.
    Json entry(const std::string& base, std::size_t size, int version = 1) const
    {
        const std::string versioned = name(base) + "V" + std::to_string(version);
        // The body repeats the first letter of the base, so content tells the files apart. A later
        // server.on() for the same path replaces this reply, which several tests use to make a
        // download fail or stall.
        server.on("GET", "/files/" + versioned, testkit::Reply::withBody(std::string(size, base[0])));
        // The checksum member is the file's length as decimal text: a file of 300 bytes has "300".
        return Json{{"filename", versioned},
                    {"url", server.url("/files/" + versioned)},
                    {"version", version},
                    {"checksum", std::to_string(size)}};
    }

    void serveList(const Json& elements) const
    {
        server.on("GET", kListPath, testkit::Reply::withBody(Json{{"available_files", elements}}.dump()));
    }

    ProviderSettings settings(const std::vector<std::string>& bases) const
    {
        ProviderSettings s;
        for (const std::string& base : bases)
            s.filenames.push_back(name(base));
        s.settingsFileUrl = server.url(kListPath);
        s.workingDir = folder();
        // Version 1 is always the wanted one, so a row recorded with version 0 is stale and a list
        // element of version 2 is not used.
        s.version = 1;
        return s;
    }

    void provide(const ProviderSettings& s)
    {
        // The outcome may come later and on another thread, so tests wait for it instead of
        // reading delivered straight away.
        FileProvider::Provide(s, fixture.core, [this](const FileMap& files) { delivered.add(files); });
    }

    // Waits for the log line, then for the engine main thread to run what
    // was posted before now.
    bool ended(const std::string& line, int count = 1)
    {
        // The count is the total of such lines since the start of the log, so a test that provokes
        // the same line again must ask for a higher number.
        const bool logged = testkit::eventually([&] { return fixture.logCount(line) >= count; });
        testkit::Gate drained;
        // A callback posted before this task runs before it. Without this step a check that
        // nothing was delivered could pass merely by looking too early.
        fixture.core->runAsync([&drained] { drained.open(); });
        return logged && drained.wait();
    }

    std::size_t requests(const std::string& path) const
    {
        std::size_t n = 0;
        for (const auto& request : server.requests())
            n += request.path() == path ? 1 : 0;
        return n;
    }

    // Writes only the database row. Whether a file lies at the path is up to the test, which is
    // how a lost file is set up.
    void record(const std::string& base, const std::string& path, int version)
    {
        DatabaseAdditionalFilesEntry row;
        row.filename = name(base);
        row.path = path;
        row.version = version;
        fixture.core->database().updateAdditionalFile(row);
    }

    test::CoreFixture fixture;
    // Mutable because entry() and serveList() are const and still register replies.
    mutable testkit::LoopbackServer server{testkit::ServerOptions{true}};
    testkit::Recorder<FileMap> delivered;
    std::string prefix;
};

TEST_F(FileProviderTest, RecordedFilesAreDeliveredWithoutARequest)
{
    // Both halves are needed for a delivery without a request: a file on disk and a row with the
    // wanted version that points at it.
    testkit::writeFile(installed("a"), "model");
    record("a", installed("a"), 1);
    provide(settings({"a"}));
    ASSERT_TRUE(delivered.waitForCount(1));
    EXPECT_EQ((FileMap{{name("a"), installed("a")}}), delivered.values()[0]);
    // Not even the list is fetched when all the wanted files are at hand.
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(1, fixture.logCount("Found all necessary files: " + name("a") + "V1."));

    // No names: an empty map, nothing asked.
    provide(settings({}));
    // The recorder keeps earlier deliveries, so the count is a running total and the new map is at
    // index 1.
    ASSERT_TRUE(delivered.waitForCount(2));
    EXPECT_TRUE(delivered.values()[1].empty());
    EXPECT_EQ(1, fixture.logCount("ProviderSettings::filenames is empty. Don't need to provide anything"));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FileProviderTest, StaleOrLostFilesAreDownloadedAgainAndReplaceTheOldOne)
{
    testkit::writeFile(installed("old"), "old model");
    record("old", installed("old"), 0);                    // recorded in another version
    record("lost", folder() + "/gone/" + name("lost"), 1); // path no longer there
    serveList(Json::array({entry("old", 300), entry("lost", 200)}));

    provide(settings({"old", "lost"}));
    ASSERT_TRUE(delivered.waitForCount(1));
    EXPECT_EQ((FileMap{{name("old"), installed("old")}, {name("lost"), installed("lost")}}),
              delivered.values()[0]);
    // The new content has taken the old file's place under the same path.
    EXPECT_EQ(std::string(300, 'o'), testkit::readFile(installed("old")));
    EXPECT_EQ(200u, fs::file_size(installed("lost")));
    // The download is renamed to its final name, so nothing may remain under the versioned one.
    EXPECT_FALSE(fs::exists(installed("old") + "V1"));
    // The rows must carry the new version and path, or the second provision below would download
    // everything again.
    for (const auto& row : fixture.core->database().loadAdditionalFiles({name("old"), name("lost")}))
        EXPECT_EQ(1, row.version) << row.filename;
    EXPECT_EQ(1, fixture.logCount("Necessary files downloading is beginning: " + name("old") + "V1, " +
                                  name("lost") + "V1."));
    EXPECT_EQ(1, fixture.logCount("Necessary files downloading has finished"));

    // Now recorded: the next provision asks nothing.
    server.clearRequests();
    provide(settings({"old", "lost"}));
    ASSERT_TRUE(delivered.waitForCount(2));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(FileProviderTest, AListIsTakenOnlyWhole)
{
    // Several lists below hold this well-formed element for the wanted file next to a bad one, and
    // still nothing may be fetched: one bad element spoils the whole list.
    const Json good = entry("a", 10);
    // Both helpers change one member of a copy, so that each case has a single reason to be
    // rejected.
    auto with = [&good](const char* key, const Json& value)
    {
        Json changed = good;
        changed[key] = value;
        return changed;
    };
    auto without = [&good](const char* key)
    {
        Json changed = good;
        changed.erase(key);
        return changed;
    };
    Json other = good;
    other["filename"] = name("b") + "V1";
    // The bound of the checksum is tested just outside: 4294967296 is 2^32, one more than 32 bits
    // can hold.
    const std::pair<const char*, std::string> cases[] = {
        {"one element without url", Json{{"available_files", {other, without("url")}}}.dump()},
        {"numeric checksum", Json{{"available_files", {with("checksum", 10)}}}.dump()},
        {"checksum 0", Json{{"available_files", {with("checksum", "0")}}}.dump()},
        {"checksum not a number", Json{{"available_files", {with("checksum", "ten")}}}.dump()},
        {"checksum beyond 32 bits", Json{{"available_files", {with("checksum", "4294967296")}}}.dump()},
        {"no version", Json{{"available_files", {without("version")}}}.dump()},
        {"version as text", Json{{"available_files", {with("version", "1")}}}.dump()},
        {"empty filename", Json{{"available_files", {with("filename", "")}}}.dump()},
        {"empty url", Json{{"available_files", {with("url", "")}}}.dump()},
        {"repeated filename", Json{{"available_files", {good, good}}}.dump()},
        {"element not an object", Json{{"available_files", {good, 5}}}.dump()},
        {"empty list", Json{{"available_files", Json::array()}}.dump()},
        {"no list", Json{{"files", {good}}}.dump()},
        {"root not an object", Json::array({good}).dump()},
        {"not JSON", "<html></html>"},
    };
    // Every case logs the same line, so the awaited total grows by one per case, from 1 to 15.
    int rejected = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        server.on("GET", kListPath, testkit::Reply::withBody(c.second));
        provide(settings({"a"}));
        EXPECT_TRUE(ended("Failed to parse settings file.", ++rejected));
    }
    // Checked once for all the rejected lists: none of them led to a request for the file.
    EXPECT_EQ(0u, requests("/files/" + name("a") + "V1"));
    EXPECT_TRUE(delivered.values().empty());

    // An object's member values count as the list, with a byte-order mark.
    server.on("GET", kListPath,
              testkit::Reply::withBody("\xEF\xBB\xBF" + Json{{"available_files", {{"k", good}}}}.dump()));
    provide(settings({"a"}));
    // This is the first delivery of the whole test, which also shows that none of the rejected
    // lists produced a late one.
    ASSERT_TRUE(delivered.waitForCount(1));
    EXPECT_EQ(10u, fs::file_size(installed("a")));
}

TEST_F(FileProviderTest, TheSizeDecides)
{
    Json right = entry("a", 1000);
    serveList(Json::array({right}));
    provide(settings({"a"}));
    ASSERT_TRUE(delivered.waitForCount(1));
    EXPECT_EQ(1000u, fs::file_size(installed("a")));

    Json wrong = entry("b", 1000);
    // The server still sends 1000 bytes, so the list's claim is one byte short.
    wrong["checksum"] = "999";
    serveList(Json::array({wrong}));
    provide(settings({"b"}));
    EXPECT_TRUE(ended("Checksum for " + name("b") + "V1 is incorrect."));
    // A file of the wrong size leaves no trace: no download, no installed file and no row that a
    // later provision would accept.
    EXPECT_FALSE(fs::exists(installed("b") + "V1"));
    EXPECT_FALSE(fs::exists(installed("b")));
    EXPECT_TRUE(fixture.core->database().loadAdditionalFiles({name("b")}).empty());
    // The one delivery is that of "a" from the first half.
    EXPECT_EQ(1u, delivered.values().size());
}

TEST_F(FileProviderTest, AFailedDownloadStopsTheCallbackAndTheNextProvisionFetchesTheRest)
{
    const Json files = Json::array({entry("a", 100), entry("b", 200), entry("c", 300)});
    serveList(files);
    // Must come after entry("b", 200), whose reply it replaces.
    server.on("GET", "/files/" + name("b") + "V1", testkit::Reply::withStatus(404));
    provide(settings({"a", "b", "c"}));
    EXPECT_TRUE(ended("http_downloader error while downloading file " + name("b") + "V1."));
    // The others still arrive and are recorded.
    ASSERT_TRUE(testkit::eventually(
        [&] {
            return fixture.core->database().loadAdditionalFiles({name("a"), name("c")}).size() == 2;
        }));
    // Waits for the last success to be logged and for the main thread to catch up, so that the
    // next check is not made too early.
    EXPECT_TRUE(ended(name("c") + "V1 have downloaded successfully."));
    // The callback gets the full set or is not called; two files out of three are not enough.
    EXPECT_TRUE(delivered.values().empty());

    server.on("GET", "/files/" + name("b") + "V1", testkit::Reply::withBody(std::string(200, 'b')));
    // From here on the counts cover the second provision alone.
    server.clearRequests();
    provide(settings({"a", "b", "c"}));
    ASSERT_TRUE(delivered.waitForCount(1));
    EXPECT_EQ(3u, delivered.values()[0].size());
    EXPECT_EQ(1u, requests(kListPath));
    EXPECT_EQ(1u, requests("/files/" + name("b") + "V1"));
    // One request for the list and one for "b" make two: "a" and "c" come from their records,
    // though the delivered map again holds all three.
    EXPECT_EQ(2u, server.requests().size());
}

TEST_F(FileProviderTest, ADisposeMidDownloadLeavesNothingForTheNextEngine)
{
    serveList(Json::array({entry("a", 100)}));
    testkit::Reply stalled = testkit::Reply::withBody(std::string(100, 'a'));
    stalled.fault = testkit::Fault::StallBeforeReply;
    server.on("GET", "/files/" + name("a") + "V1", stalled);
    provide(settings({"a"}));
    // The request must have reached the server before the restart, or the engine would not be
    // stopped in the middle of a download.
    ASSERT_TRUE(testkit::eventually([&] { return requests("/files/" + name("a") + "V1") == 1; }));

    fixture.restart();
    // The restarted core has connection settings of its own, so the certificate file is set again.
    fixture.core->getHttpContext().connectionSettings()->caFile =
        testkit::TestCertificates::instance().caFile();
    server.on("GET", "/files/" + name("a") + "V1", testkit::Reply::withBody(std::string(100, 'a')));
    provide(settings({"a"}));
    ASSERT_TRUE(delivered.waitForCount(1));
    // The first delivery already belongs to the second engine: the callback of the interrupted
    // provision did not run.
    EXPECT_EQ((FileMap{{name("a"), installed("a")}}), delivered.values()[0]);
    // One request is the stalled one, the other was made after the restart.
    EXPECT_EQ(2u, requests("/files/" + name("a") + "V1"));
}

TEST_F(FileProviderTest, ListFailuresEndTheProvision)
{
    const ProviderSettings wanted = settings({"a"});

    ProviderSettings noUrl = wanted;
    noUrl.settingsFileUrl.clear();
    provide(noUrl);
    EXPECT_TRUE(ended("settingsFileUrl is empty."));

    server.on("GET", kListPath, testkit::Reply::withStatus(404));
    provide(wanted);
    EXPECT_TRUE(ended("Can't download settings file from the server. Error: velquor.http:404"));

    server.on("GET", kListPath, testkit::Reply::withBody(""));
    provide(wanted);
    EXPECT_TRUE(ended("Failed to load settings file - content is empty."));

    // Only an element named exactly by the wanted name and version is used:
    // a list cannot send a file outside the folder, nor an older version in.
    Json outside = entry("a", 10);
    outside["filename"] = "../" + name("a") + "V1";
    // Neither element fits: the first has a path in its name, the second is version 2 while
    // version 1 is wanted.
    serveList(Json::array({outside, entry("a", 10, 2)}));
    provide(wanted);
    EXPECT_TRUE(ended("There are no required files on the server."));
    // The 404, the empty body and the last list make three; the empty address asked for nothing.
    // The equal total below shows that no file was requested.
    EXPECT_EQ(3u, requests(kListPath));
    EXPECT_EQ(3u, server.requests().size());
    // The place "../" would lead to from the classification folder.
    EXPECT_FALSE(fs::exists(fixture.dataPath + "/" + name("a") + "V1"));
    EXPECT_FALSE(fs::exists(installed("a")));
    EXPECT_TRUE(delivered.values().empty());
}

TEST_F(FileProviderTest, AFailedInstallKeepsTheOldFileAndProvidesNothing)
{
    // A folder with content where the file goes: the rename cannot replace it.
    fs::create_directories(installed("a"));
    testkit::writeFile(installed("a") + "/keep", "x");
    serveList(Json::array({entry("a", 50)}));
    provide(settings({"a"}));
    EXPECT_TRUE(ended("Can't install " + name("a") + "V1"));
    // The download that could not be installed is removed again.
    EXPECT_FALSE(fs::exists(installed("a") + "V1"));
    EXPECT_TRUE(fs::exists(installed("a") + "/keep"));
    // Without a row the file does not count as provided, so a later provision would ask for it
    // again.
    EXPECT_TRUE(fixture.core->database().loadAdditionalFiles({name("a")}).empty());
    EXPECT_TRUE(delivered.values().empty());
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
