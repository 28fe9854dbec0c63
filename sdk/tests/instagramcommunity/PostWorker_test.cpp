// Publishing one photo: the post worker's three requests against the site
// stand-in with a logged-in account, their exact headers and bodies (also
// under a German locale), stories, the failure of each request, refused
// photos and hostile reply and database values.

#include <atomic>
#include <chrono>
#include <clocale>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <locale>
#include <memory>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <nlohmann/json.hpp>

#include "accounts/details/AccountImpl.h"
#include "scheduling/details/PostImpl.h"
#include "scheduling/details/PostWorkerImpl.h"
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/records/Place.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/testkit/InstagramStandInLogin.h>
#include <velquor/testkit/InstagramStandInPublishing.h>
#include <velquor/testkit/Waiting.h>

#include "PostTestSupport.h"
#include "StandInTestSupport.h"

using namespace velquor::instagramcommunity;
namespace testkit = velquor::testkit;
using boost::system::error_code;

namespace
{

const char kAppId[] = "1234567890123456";
using test::kPassword;
// The caption holds the characters that would break a form body if sent raw: "&" would start a new
// field and "+" would be read as a space. The four escaped bytes are one emoji in UTF-8.
const char kCaption[] = "Tee & Kuchen + \xF0\x9F\x98\x80 am Fluss";
// A space must go out as %20 and not as "+", and the emoji as one escape for each of its four
// bytes.
const char kEncodedCaption[] = "Tee%20%26%20Kuchen%20%2B%20%F0%9F%98%80%20am%20Fluss";
const char kPlaceId[] = "110123456789012";
// Decoded, this is a JSON object with lat 55.750000, lng 37.620000 and the place id as a string.
// The decimal points matter: with a German comma, 55,750000 would no longer be one JSON number.
const char kEncodedLocation[] =
    "%7B%22lat%22%3A55.750000%2C%20%22lng%22%3A37.620000%2C%20%22facebook_places_id%22%3A%"
    "22110123456789012%22%7D";
// Positions are fractions of the photo with six decimals. On the 1080 by 1350 photo of the test,
// 540 and 675 become 0.500000 and 0.500000, while 270 and 1012 become 0.250000 and 0.749630.
const char kEncodedTags[] =
    "%7B%22in%22%3A%5B%7B%22user_id%22%3A%221702001%22%2C%22position%22%3A%5B0.500000%"
    "2C0.500000%5D%7D%2C%7B%22user_id%22%3A%221702002%22%2C%22position%22%3A%5B0."
    "250000%2C0.749630%5D%7D%5D%7D";
using test::kUploadPrefix;

// What one try gave back. A default error_code means success, so the two codes say nothing by
// themselves when no answer arrived; tests look at came first.
struct Outcome
{
    bool came = false;
    int calls = 0;
    error_code internal;
    error_code instagram;
    std::string link;
    boost::optional<PreparedCopy> checkedCopy;
};

// The whole process in a German locale, C and C++ alike, as Qt leaves it on
// a German desktop.
class GermanLocale
{
public:
    // Constructing the named locale throws std::runtime_error on a machine that does not have it.
    // The exception comes before anything global is changed, so active_ stays false and the
    // destructor has nothing to undo.
    GermanLocale()
    {
        try
        {
            previous_ = std::locale::global(std::locale("de_DE.UTF-8"));
            std::setlocale(LC_ALL, "de_DE.UTF-8");
            active_ = true;
        }
        catch (const std::runtime_error&)
        {
        }
    }
    // Puts the process back for the tests that run after this one. The C++ side returns to the
    // locale saved in previous_, the C side to "C", which is also the locale a program starts in.
    ~GermanLocale()
    {
        if (!active_)
            return;
        std::locale::global(previous_);
        std::setlocale(LC_ALL, "C");
    }
    bool active() const { return active_; }

private:
    std::locale previous_;
    bool active_ = false;
};

// An account with its own jar and no performer of its own.
class JarAccount : public Account
{
public:
    // The jar is copied in and not written again, so requests made for this account carry the same
    // cookies whatever the replies set.
    JarAccount(const boost::uuids::uuid& id, const velquor::http::HttpCookies& jar)
        : Account(id, "anna"), jar_(jar)
    {
    }
    velquor::http::HttpCookies cookies() const override { return jar_; }

private:
    velquor::http::HttpCookies jar_;
};

// Same digits and width as an upload id for years to come, so the strings
// compare like the numbers.
std::string millisecondsNow()
{
    return std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count());
}

std::vector<unsigned char> bytesOf(const std::string& file)
{
    // Binary mode and the stream buffer iterators keep each byte, whitespace and line ends
    // included. A file that cannot be opened gives an empty vector and no error.
    std::ifstream in(file, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class PostWorkerTest : public test::StandInTest
{
protected:
    void SetUp() override
    {
        // The options are filled in before the base class sets up, and the header checks below
        // expect this very id in x-ig-app-id.
        options_.publishing.appId = kAppId;
        StandInTest::SetUp();
        core_->setDisableActivityFeed(true);
        account_ = loggedInAccount(login_, "anna", kPassword);
        // A fatal failure here ends SetUp and skips the test body, but TearDown still runs, which
        // is why it tests account_ for null.
        ASSERT_TRUE(account_);
        // Ties the account to its row before a test stores posts under it.
        account_->databaseId(addAccount("anna"));
        // Forgets the requests of the login, so that the first recorded request of a test is the
        // worker's start page.
        site_.server().clearRequests();
    }

    void TearDown() override
    {
        // The account is disposed and let go before the base class takes down what it was built
        // on.
        if (account_)
            account_->dispose();
        account_.reset();
        StandInTest::TearDown();
    }

    // A JPEG of that size in the data folder, as the scheduler prepares it.
    std::string preparedFile(int width, int height, const std::string& name = "prepared.jpg")
    {
        const std::vector<unsigned char> jpeg = test::grayJpeg(width, height);
        const std::string file = path("data/" + name);
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when its path is returned. A second call with the same name overwrites the earlier
        // photo.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
        return file;
    }

    boost::shared_ptr<User> user(const std::string& name, const std::string& id)
    {
        return User::create(core_, account_, name, id);
    }

    boost::shared_ptr<Place> place(const std::string& facebookPlaceId)
    {
        // Only the Facebook place id varies between tests. The coordinates are fixed because
        // kEncodedLocation spells them out.
        velquor::instagram::PlaceDescription description;
        description.id = "213385402";
        description.name = "Fluss";
        description.facebookPlaceId = facebookPlaceId;
        description.lat = 55.75;
        description.lng = 37.62;
        return Place::create(description, velquor::instagram::SiteAddress::defaults());
    }

    // A stored post of one publication per file.
    boost::shared_ptr<PostImpl> storedPost(PostType type, const std::vector<std::string>& files,
                                           const std::string& caption = std::string(),
                                           const boost::shared_ptr<Place>& where = nullptr,
                                           const std::vector<TagUser>& tags = {})
    {
        // Builds the post from parameters and writes it to the database, but leaves the
        // publications without a prepared copy. The worker therefore has to check the photo itself
        // unless the test calls SetPreparedCopy.
        PostParameters parameters;
        parameters.type = type;
        parameters.caption = caption;
        parameters.place = where;
        parameters.postingTime = std::chrono::system_clock::now() + std::chrono::seconds(1);
        for (const std::string& file : files)
        {
            PublicationParameters publication;
            publication.path = file;
            // Each file gets the same tags; the positions are in pixels of the photo.
            publication.tagUsers = tags;
            parameters.publications.push_back(publication);
        }
        const boost::shared_ptr<PostImpl> post = PostImpl::Create(core_, account_, parameters);
        post->writeToDb();
        return post;
    }

    // One try of one publication, as the scheduler makes it.
    Outcome publish(const boost::shared_ptr<PostImpl>& post, std::size_t index = 0,
                    const boost::shared_ptr<Account>& account = nullptr)
    {
        // The promise, the result and the counter are shared with the callback and not kept on the
        // stack. If the wait below times out and publish() returns, an answer that comes later
        // still writes to living objects.
        auto done = std::make_shared<std::promise<void>>();
        auto result = std::make_shared<Outcome>();
        auto calls = std::make_shared<std::atomic<int>>(0);
        const boost::shared_ptr<PublicationImpl> publication = post->GetPublicationsImpls().at(index);
        boost::weak_ptr<PostWorker> worker;
        {
            // The strong reference ends with this block, so from then on the worker lives only as
            // long as its own pending work holds it. The weak pointer that remains lets the test
            // see when that work has ended.
            const boost::shared_ptr<PostWorker> created =
                PostWorker::Create(PostWorkerServices::of(core_), account ? account : account_);
            worker = created;
            created->MakePublication(
                publication, post,
                [done, result, calls, publication](const boost::shared_ptr<PublicationImpl>& p,
                                                   const PublicationOutcome& outcome)
                {
                    EXPECT_EQ(publication, p);
                    // Later answers are counted but not recorded. A second set_value on the same
                    // promise would throw, and it would do so inside the worker's callback.
                    if (++*calls > 1)
                        return;
                    result->internal = outcome.internal;
                    result->instagram = outcome.instagram;
                    result->link = outcome.link;
                    result->checkedCopy = outcome.checkedCopy;
                    // Comes after the fields are written: the thread that sees the future ready
                    // then also sees the complete result, without a lock.
                    done->set_value();
                });
        }
        // A worker that never answers leaves came false, so the test fails with a message instead
        // of hanging.
        result->came = done->get_future().wait_for(testkit::kDeadline) == std::future_status::ready;
        // Once the worker is gone nothing can answer a second time.
        EXPECT_TRUE(testkit::eventually([&worker] { return worker.expired(); }))
            << "the worker is still held after its answer";
        // Read after the wait for the worker's end, so that a second answer would already be in
        // the count.
        result->calls = calls->load();
        return *result;
    }

    std::vector<testkit::RecordedRequest> requests() { return site_.server().requests(); }

    // Every stored row of the scheduled posts and their photos.
    std::vector<std::string> storedRows()
    {
        // In SQL, joining text with NULL gives NULL. The ifnull and quote calls turn unset columns
        // into text, so an empty error or size does not wipe out the rest of the row. The fixed
        // order lets two snapshots be compared directly.
        std::vector<std::string> all = rows("SELECT quote(id) || status || instagramLink || "
                                            "ifnull(postingErrorVal, '') FROM SchedulingPosts ORDER BY id");
        for (const std::string& row : rows("SELECT quote(postId) || serialNumber || status || dataPath || "
                                           "quote(preparedSize) || quote(preparedSha256) FROM "
                                           "SchedulingPostsPublications ORDER BY postId, serialNumber"))
            all.push_back(row);
        return all;
    }

    // The rows below show the values in use: 6 when the start page fails, 3 for the upload, 4 for
    // the configure request, and 2 for a configure reply that arrived but could not be used.
    static error_code instagramError(int value) { return error_code(value, getInstagramErrorCategory()); }
    // Comparing error codes compares their categories too, so the 3 of this category, a photo
    // refused before sending, is never equal to the 3 of a failed upload.
    static error_code makePostError(int value) { return error_code(value, getMakePostErrorCategory()); }

    // Both helpers refer to site_, which belongs to the base class and so is constructed before
    // them and destroyed after them.
    testkit::InstagramStandInLogin login_{site_};
    testkit::InstagramStandInPublishing publishing_{site_};
    boost::shared_ptr<AccountImpl> account_;
};

// The upload and configure header names, in the order they must go out.
// The user agent takes the place of the engine's common header of that name.
const std::initializer_list<std::string_view> kUploadHeaders = {
    "accept-encoding",  "accept-language",
    "cache-control",    "content-type",
    "offset",           "origin",
    "pragma",           "referer",
    "x-csrftoken",      "x-entity-length",
    "x-entity-name",    "x-ig-app-id",
    "x-instagram-ajax", "x-instagram-rupload-params",
    "x-requested-with"};
// The same common headers without the five that describe the uploaded bytes: offset, the two
// x-entity headers, the rupload parameters, and with them nothing else but the order to check. The
// array behind a list at namespace scope lives as long as the list, so it can be read in any test.
const std::initializer_list<std::string_view> kConfigureHeaders = {
    "accept-encoding", "accept-language", "cache-control", "content-type",     "origin",          "pragma",
    "referer",         "x-csrftoken",     "x-ig-app-id",   "x-instagram-ajax", "x-requested-with"};

// Compares the whole conversation literally. The locale is switched before anything is formatted,
// so a number printed with the locale's comma or digit grouping would show up in the rupload
// parameters, the location or the tags.
TEST_F(PostWorkerTest, FeedPostSendsThreeExactRequestsAndAnswersTheLinkEvenInAGermanLocale)
{
    GermanLocale german;
    if (!german.active())
        GTEST_SKIP() << "the locale de_DE.UTF-8 is not generated (scripts/install-deps makes it)";

    const std::string file = preparedFile(1080, 1350);
    // Uses every optional part of the form at once: caption, place and two tags. The tag pixels
    // belong to this 1080 by 1350 photo, and kEncodedTags holds the fractions they must turn into.
    const boost::shared_ptr<PostImpl> post =
        storedPost(PostType::FeedPhoto, {file}, kCaption, place(kPlaceId),
                   {{540, 675, user("tom", "1702001")}, {270, 1012, user("eva", "1702002")}});
    publishing_.setNextCode("CfG7xYz");
    // Taken after the post is stored and before the try, to show at the end that the worker wrote
    // nothing.
    const std::vector<std::string> rowsBefore = storedRows();

    const Outcome outcome = publish(post);
    ASSERT_TRUE(outcome.came);
    EXPECT_EQ(1, outcome.calls);
    EXPECT_EQ(error_code(), outcome.internal);
    EXPECT_EQ(error_code(), outcome.instagram);

    const std::vector<testkit::RecordedRequest> sent = requests();
    // Must stop the test on failure, because the lines below index the three requests.
    ASSERT_EQ(3u, sent.size());
    const std::string userAgent = PublishingSettings::defaults().userAgent;
    const std::string origin = testkit::InstagramStandIn::url("");

    // The start page, with the session of the login.
    EXPECT_EQ("GET", sent[0].method);
    EXPECT_EQ("/", sent[0].target);
    EXPECT_EQ(userAgent, sent[0].header("user-agent"));
    EXPECT_EQ(1u, sent[0].headerCount("user-agent"));
    EXPECT_FALSE(sent[0].cookie("sessionid").empty());

    // The upload: the prepared file byte for byte, the same id everywhere.
    const testkit::RecordedRequest& upload = sent[1];
    EXPECT_EQ("POST", upload.method);
    ASSERT_EQ(0u, upload.target.find(kUploadPrefix));
    const std::string uploadId = upload.target.substr(std::string(kUploadPrefix).size());
    // Milliseconds since 1970 have 13 digits from 2001 until 2286, so a shorter or longer id would
    // mean another unit.
    EXPECT_EQ(13u, uploadId.size());
    EXPECT_EQ(std::string::npos, uploadId.find_first_not_of("0123456789"));
    // Compares names and order together: a header left out, sent twice or moved makes the two
    // lists differ.
    EXPECT_EQ(std::vector<std::string>(kUploadHeaders.begin(), kUploadHeaders.end()),
              upload.headerNamesAmong(kUploadHeaders));
    EXPECT_EQ("gzip, deflate, br", upload.header("accept-encoding"));
    EXPECT_EQ("en-US,en;q=0.9", upload.header("accept-language"));
    EXPECT_EQ("no-cache", upload.header("cache-control"));
    EXPECT_EQ("image/jpeg", upload.header("content-type"));
    EXPECT_EQ("0", upload.header("offset"));
    EXPECT_EQ(origin, upload.header("origin"));
    EXPECT_EQ("no-cache", upload.header("pragma"));
    EXPECT_EQ(origin + "/create/details/", upload.header("referer"));
    EXPECT_EQ(userAgent, upload.header("user-agent"));
    EXPECT_EQ(upload.cookie("csrftoken"), upload.header("x-csrftoken"));
    // Without this line the comparison above would also hold if both the cookie and the header
    // were empty.
    EXPECT_FALSE(upload.header("x-csrftoken").empty());
    const std::vector<unsigned char> stored = bytesOf(file);
    EXPECT_EQ(std::to_string(stored.size()), upload.header("x-entity-length"));
    EXPECT_EQ("fb_uploader_" + uploadId, upload.header("x-entity-name"));
    EXPECT_EQ(kAppId, upload.header("x-ig-app-id"));
    EXPECT_EQ("1", upload.header("x-instagram-ajax"));
    // The upload id stands here as a bare number without quotation marks, and the height comes
    // before the width.
    EXPECT_EQ("{\"media_type\":1,\"upload_id\":" + uploadId +
                  ",\"upload_media_height\":1350,\"upload_media_width\":1080}",
              upload.header("x-instagram-rupload-params"));
    EXPECT_EQ("XMLHttpRequest", upload.header("x-requested-with"));
    for (const char* name : {"user-agent", "x-ig-app-id", "x-csrftoken"})
        EXPECT_EQ(1u, upload.headerCount(name)) << name;
    // Compared with == inside EXPECT_TRUE, so a mismatch does not print two whole JPEGs.
    EXPECT_TRUE(std::string(stored.begin(), stored.end()) == upload.body);
    // The start page's second cookie is carried on.
    EXPECT_FALSE(upload.cookie("mid").empty());

    // The configure request: every field in order, exactly encoded.
    const testkit::RecordedRequest& configure = sent[2];
    EXPECT_EQ("POST", configure.method);
    EXPECT_EQ("/create/configure/", configure.target);
    EXPECT_EQ(std::vector<std::string>(kConfigureHeaders.begin(), kConfigureHeaders.end()),
              configure.headerNamesAmong(kConfigureHeaders));
    EXPECT_EQ("application/x-www-form-urlencoded", configure.header("content-type"));
    EXPECT_EQ(origin + "/create/details/", configure.header("referer"));
    EXPECT_EQ(configure.cookie("csrftoken"), configure.header("x-csrftoken"));
    EXPECT_EQ(kAppId, configure.header("x-ig-app-id"));
    // The id taken from the upload's path must come back here, since it is what joins the photo to
    // the post. The geotag_enable field goes with the location; a post without a place has
    // neither, as the form test at the end shows.
    EXPECT_EQ(std::string("upload_id=") + uploadId + "&caption=" + kEncodedCaption +
                  "&geotag_enable=true&location=" + kEncodedLocation + "&usertags=" + kEncodedTags,
              configure.body);

    // The link is made from the site's address and the short code in the configure reply, here the
    // one set by setNextCode above.
    EXPECT_EQ(origin + "/p/CfG7xYz/", outcome.link);
    // The scheduler stores the outcome: the worker changed neither the
    // record nor a row.
    EXPECT_EQ("", post->GetInstagramLink());
    EXPECT_EQ(rowsBefore, storedRows());
}

TEST_F(PostWorkerTest, StoryPhotosUseTheStoryRefererAndEndpointAndGetNoLink)
{
    // The two photos differ in size, so that a worker that sent the wrong publication for an index
    // would be caught by the dimensions.
    const boost::shared_ptr<PostImpl> post = storedPost(
        PostType::MultiPartStory, {preparedFile(1080, 1920, "one.jpg"), preparedFile(720, 1280, "two.jpg")});
    const std::string origin = testkit::InstagramStandIn::url("");
    for (std::size_t index = 0; index < 2; ++index)
    {
        // Upload ids are the millisecond of the upload: the next one must
        // fall into a later millisecond.
        if (index > 0)
        {
            // The first round has passed its assertions by now, so there is an upload to read the
            // id from.
            const std::string previous = publishing_.uploads().back().uploadId;
            // The comparison is between strings, which is right only while both have the same
            // number of digits: as text, "999" is greater than "1000".
            ASSERT_TRUE(testkit::eventually([&previous] { return millisecondsNow() > previous; }));
        }
        site_.server().clearRequests();
        const Outcome outcome = publish(post, index);
        ASSERT_TRUE(outcome.came) << index;
        EXPECT_EQ(error_code(), outcome.internal) << index;
        EXPECT_EQ(error_code(), outcome.instagram) << index;
        const std::vector<testkit::RecordedRequest> sent = requests();
        ASSERT_EQ(3u, sent.size()) << index;
        EXPECT_EQ(origin + "/create/story/", sent[1].header("referer"));
        EXPECT_EQ("/create/configure_to_story/", sent[2].target);
        EXPECT_EQ(origin + "/create/story/", sent[2].header("referer"));
        EXPECT_EQ("", outcome.link) << index;
        const std::string uploadId = sent[1].target.substr(std::string(kUploadPrefix).size());
        // The caption field is sent even when it is empty, while the fields for place and tags are
        // left out altogether.
        EXPECT_EQ("upload_id=" + uploadId + "&caption=", sent[2].body);
        EXPECT_EQ(index == 0 ? "{\"media_type\":1,\"upload_id\":" + uploadId +
                                   ",\"upload_media_height\":1920,\"upload_media_width\":1080}"
                             : "{\"media_type\":1,\"upload_id\":" + uploadId +
                                   ",\"upload_media_height\":1280,\"upload_media_width\":720}",
                  sent[1].header("x-instagram-rupload-params"));
    }
    ASSERT_EQ(2u, publishing_.configures().size());
    // Two parts with one id would be the same upload to the site, so the ids must differ.
    EXPECT_NE(publishing_.uploads()[0].uploadId, publishing_.uploads()[1].uploadId);
}

// Each request failing once in each way: the failed step's own error with
// the reply's error, nothing sent after it; the next try publishes.
TEST_F(PostWorkerTest, AFailedRequestReportsItsStepAndTheNextTryPublishes)
{
    // The last number counts the requests up to and including the one that fails: 1 for the start
    // page, 2 for the upload, 3 for the configure request. One more would mean that the worker
    // went on, or tried again, after the failure.
    struct Row
    {
        const char* method;
        const char* route;
        testkit::RouteFault fault;
        int internal;
        std::size_t sent;
    };
    // The rows keep pointers into this string, so it has to outlive them. The star stands for the
    // upload id, which is not known beforehand.
    const std::string upload = std::string(kUploadPrefix) + "*";
    const Row rows[] = {
        {"GET", "/", testkit::RouteFault::ServerError, 6, 1},
        {"GET", "/", testkit::RouteFault::TooManyRequests, 6, 1},
        {"GET", "/", testkit::RouteFault::Reset, 6, 1},
        {"GET", "/", testkit::RouteFault::Stall, 6, 1},
        {"POST", upload.c_str(), testkit::RouteFault::ServerError, 3, 2},
        {"POST", upload.c_str(), testkit::RouteFault::TooManyRequests, 3, 2},
        {"POST", upload.c_str(), testkit::RouteFault::Reset, 3, 2},
        {"POST", upload.c_str(), testkit::RouteFault::Stall, 3, 2},
        {"POST", "/create/configure/", testkit::RouteFault::ServerError, 4, 3},
        {"POST", "/create/configure/", testkit::RouteFault::TooManyRequests, 4, 3},
        {"POST", "/create/configure/", testkit::RouteFault::Reset, 4, 3},
        {"POST", "/create/configure/", testkit::RouteFault::Stall, 4, 3},
    };
    // Changes through this pointer reach the connection settings the engine itself uses, so the
    // time-out can be altered between two tries without a new engine.
    const auto settings = core_->getHttpContext().connectionSettings();
    for (const Row& row : rows)
    {
        const std::string label =
            std::string(row.route) + " fault " + std::to_string(static_cast<int>(row.fault));
        const boost::shared_ptr<PostImpl> post = storedPost(PostType::FeedPhoto, {preparedFile(1080, 1080)});
        // A stall (no reply header) ends through the transfer's open
        // time-out; it is short only where a stall is the case, with room
        // for the steps before it to open on a loaded machine.
        settings->openTimeout = row.fault == testkit::RouteFault::Stall
                                    ? 2000
                                    : velquor::http::HttpConnectionSettings().openTimeout.load();
        // The fault is armed for one request, which leaves the second try of the same row
        // undisturbed.
        site_.setFault(row.method, row.route, row.fault, 1);
        site_.server().clearRequests();
        const Outcome failed = publish(post);
        ASSERT_TRUE(failed.came) << label;
        EXPECT_EQ(instagramError(row.internal), failed.internal) << label;
        // Only the presence of the reply's error is checked, as its value depends on the kind of
        // fault.
        EXPECT_TRUE(failed.instagram) << label;
        EXPECT_EQ(row.sent, requests().size()) << label;
        EXPECT_EQ("", failed.link) << label;

        // The retry must not run with the short time-out of the stall rows, or a slow machine
        // could fail it.
        settings->openTimeout = velquor::http::HttpConnectionSettings().openTimeout.load();
        site_.server().clearRequests();
        // Publishes the same record again: the failed try has left nothing in it that stops the
        // next one.
        const Outcome retried = publish(post);
        ASSERT_TRUE(retried.came) << label;
        EXPECT_EQ(error_code(), retried.internal) << label;
        EXPECT_EQ(3u, requests().size()) << label;
        EXPECT_NE("", retried.link) << label;
    }
}

// Replies the site gives when it refuses or garbles a publication.
TEST_F(PostWorkerTest, RefusedAndUnreadableRepliesEndThePublication)
{
    enum class Give
    {
        Refused,
        NoMedia,
        Html,
        CutBody,
    };
    struct Row
    {
        const char* route;
        Give give;
        error_code internal;
        bool instagramError;
        std::size_t uploads;
    };
    const std::string upload = std::string(kUploadPrefix) + "*";
    // Html and NoMedia are complete replies without a usable short code: error 2 and no error from
    // the reply. A cut body is a failed transfer, so it gives the configure step's own error 4
    // together with the transfer's.
    const Row rows[] = {
        {upload.c_str(), Give::Refused, instagramError(3), true, 0},
        {"/create/configure/", Give::Refused, instagramError(4), true, 1},
        // A reply without the media's short code is not tried again.
        {"/create/configure/", Give::NoMedia, instagramError(2), false, 1},
        {"/create/configure/", Give::Html, instagramError(2), false, 1},
        {"/create/configure/", Give::CutBody, instagramError(4), true, 1},
    };
    for (const Row& row : rows)
    {
        const std::string label =
            std::string(row.route) + " row " + std::to_string(static_cast<int>(row.give));
        const boost::shared_ptr<PostImpl> post = storedPost(PostType::FeedPhoto, {preparedFile(1080, 1080)});
        const std::size_t uploadsBefore = publishing_.uploads().size();
        switch (row.give)
        {
        case Give::Refused:
            publishing_.setFault(row.route, testkit::PublishingFault::Refused);
            break;
        case Give::NoMedia:
            publishing_.setFault(row.route, testkit::PublishingFault::NoMedia);
            break;
        case Give::Html:
            site_.setFault("POST", row.route, testkit::RouteFault::HtmlAsJson, 1);
            break;
        case Give::CutBody:
            site_.setFault("POST", row.route, testkit::RouteFault::CutBody, 1);
            break;
        }
        const Outcome outcome = publish(post);
        ASSERT_TRUE(outcome.came) << label;
        EXPECT_EQ(1, outcome.calls) << label;
        // Compares the category as well as the number.
        EXPECT_EQ(row.internal, outcome.internal) << label;
        EXPECT_EQ(row.instagramError, static_cast<bool>(outcome.instagram)) << label;
        EXPECT_EQ(row.uploads, publishing_.uploads().size() - uploadsBefore) << label;
        EXPECT_EQ("", outcome.link) << label;
    }
}

// Another page of the session (the account's own check, an action) may
// renew the site's token between the start page and a later step: that step
// is refused once, then goes through with the new token; a second refusal
// ends the try.
TEST_F(PostWorkerTest, AStepRefusedForARenewedTokenIsSentOnceMoreWithIt)
{
    struct Row
    {
        std::string route;
        std::size_t refusals;
        error_code internal;
        std::size_t sent;
    };
    const std::string upload = std::string(kUploadPrefix) + "*";
    // One refusal costs one extra request: start page, the step twice and the other step make 4.
    // Two refusals end the try, so the upload stops after 1 + 2 = 3 requests and the configure
    // request after 1 + 1 + 2 = 4.
    const Row rows[] = {
        {upload, 1, error_code(), 4},
        {"/create/configure/", 1, error_code(), 4},
        {upload, 2, instagramError(3), 3},
        {"/create/configure/", 2, instagramError(4), 4},
    };
    for (const Row& row : rows)
    {
        const std::string label = row.route + " refused " + std::to_string(row.refusals);
        const std::string file = preparedFile(1080, 1080);
        const boost::shared_ptr<PostImpl> post = storedPost(PostType::FeedPhoto, {file});
        publishing_.setFault(row.route, testkit::PublishingFault::StaleToken, row.refusals);
        site_.server().clearRequests();
        const Outcome outcome = publish(post);
        ASSERT_TRUE(outcome.came) << label;
        EXPECT_EQ(row.internal, outcome.internal) << label;
        // A link must be there exactly when the try succeeded.
        EXPECT_EQ(!row.internal, !outcome.link.empty()) << label;
        const std::vector<testkit::RecordedRequest> sent = requests();
        EXPECT_EQ(row.sent, sent.size()) << label;
        // The step went out twice, never a third time.
        std::vector<testkit::RecordedRequest> step;
        // Cuts the route at its star, so that any upload id matches. For a route without a star,
        // find returns npos and substr keeps the whole text.
        const std::string prefix = row.route.substr(0, row.route.find('*'));
        for (const testkit::RecordedRequest& request : sent)
            if (request.target.compare(0, prefix.size(), prefix) == 0)
                step.push_back(request);
        ASSERT_EQ(2u, step.size()) << label;
        // The repeated step must go to the same address; for the upload that means under the same
        // upload id.
        EXPECT_EQ(step[0].target, step[1].target) << label;
        // A repeat with the refused token would only be refused again, so the header has to
        // change, and the next check ties it to the cookie sent along.
        EXPECT_NE(step[0].header("x-csrftoken"), step[1].header("x-csrftoken")) << label;
        EXPECT_EQ(step[1].cookie("csrftoken"), step[1].header("x-csrftoken")) << label;
        if (row.route == upload)
        {
            const std::vector<unsigned char> bytes = bytesOf(file);
            // The photo has to be sent again from its first byte, not from where the first attempt
            // ended.
            EXPECT_TRUE(std::string(bytes.begin(), bytes.end()) == step[1].body) << label;
        }
    }
}

// The site answers a request of the old session only after a new login, as
// the end of that session: its id deleted, a token of its own. The account's
// next requests carry the new session and its token, and the post goes up.
TEST_F(PostWorkerTest, TheOldSessionsLateReplyLeavesTheNewLoginToPublish)
{
    // The handler acts on the session the request came with, so a reply to the old session tells
    // the client to delete its id and take another token.
    site_.route("GET", "/test/feed/",
                [](testkit::StandInExchange& exchange)
                {
                    exchange.endSession();
                    exchange.renewCsrfToken();
                    return testkit::InstagramStandIn::jsonReply("{}");
                });
    const std::string oldSession = account_->sessionId();
    // The hold has to be armed before the request goes out, since it catches the next one for this
    // route.
    const std::shared_ptr<testkit::ReplyCue> cue = site_.holdNext("GET", "/test/feed/");
    auto late = std::make_shared<std::promise<velquor::http::HttpSimpleResponse>>();
    velquor::http::HttpSimpleRequest feed;
    feed.url = testkit::InstagramStandIn::url("/test/feed/");
    account_->httpRequest()->perform(feed, [late](const velquor::http::HttpSimpleResponse& reply)
                                     { late->set_value(reply); });
    // Makes sure that the request has left with the old session before the new login replaces it.
    ASSERT_TRUE(cue->waitUntilHeld());

    auto loggedIn = std::make_shared<std::promise<void>>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    account_->auth("anna", kPassword,
                   [loggedIn, calls](const boost::shared_ptr<Account>&)
                   {
                       if (++*calls == 1)
                           loggedIn->set_value();
                   });
    ASSERT_EQ(std::future_status::ready, loggedIn->get_future().wait_for(testkit::kDeadline));
    ASSERT_TRUE(account_->authorized());
    const std::string newSession = account_->sessionId();
    // If the login had kept the old session, the rest of the test would show nothing.
    ASSERT_NE(oldSession, newSession);

    // From here the old session's reply reaches a client that has already logged in anew. Released
    // any earlier, it would arrive in the usual order and the case would not occur.
    cue->release();
    auto reply = late->get_future();
    ASSERT_EQ(std::future_status::ready, reply.wait_for(testkit::kDeadline));
    const velquor::http::HttpSimpleResponse answer = reply.get();
    // Collects the cookie lines of the late reply to prove that it really tried to delete the
    // session and brought a token. Otherwise the checks on the post would pass without having
    // tested anything.
    std::string setCookies;
    for (const velquor::http::HttpHeader& header : answer.headers.items)
        if (header.name == "Set-Cookie")
            setCookies += header.value + "\n";
    EXPECT_NE(std::string::npos, setCookies.find("sessionid=\"\";")) << setCookies;
    const std::string lateToken = answer.cookies.GetValue("csrftoken");
    ASSERT_NE("", lateToken) << setCookies;

    site_.server().clearRequests();
    const Outcome outcome = publish(storedPost(PostType::FeedPhoto, {preparedFile(1080, 1080)}));
    ASSERT_TRUE(outcome.came);
    EXPECT_EQ(error_code(), outcome.internal);
    EXPECT_NE("", outcome.link);
    const std::vector<testkit::RecordedRequest> sent = requests();
    ASSERT_EQ(3u, sent.size());
    // Looks the session up on the site's side, so the token expected below is the one the site
    // holds and not what the client believes.
    const auto session = site_.sessionOf(sent[0]);
    ASSERT_TRUE(session);
    for (const testkit::RecordedRequest& request : sent)
    {
        // Checked for each request of the post, because a late cookie could also slip in between
        // two steps.
        EXPECT_EQ(newSession, request.cookie("sessionid")) << request.target;
        EXPECT_EQ(session->csrfToken, request.cookie("csrftoken")) << request.target;
    }
    EXPECT_EQ(session->csrfToken, sent[2].header("x-csrftoken"));
}

// The site's page where the configure reply should be: logged cut, with the
// page's CSRF token masked.
TEST_F(PostWorkerTest, ARepliedPageIsLoggedCutAndMasked)
{
    // The page is followed by 4000 spaces and 2000 letters, more than 6000 characters in all,
    // while a log line may not reach 1000. The token is in the page itself, so cutting the end off
    // would not be enough to hide it.
    site_.route("POST", "/create/configure/",
                [this](testkit::StandInExchange& exchange)
                {
                    return testkit::Reply::withBody(site_.sharedDataPage(exchange) + std::string(4000, ' ') +
                                                    "<p>" + std::string(2000, 'x') + "</p>")
                        .header("Content-Type", "text/html; charset=utf-8");
                });
    const Outcome outcome = publish(storedPost(PostType::FeedPhoto, {preparedFile(1080, 1080)}));
    ASSERT_TRUE(outcome.came);
    EXPECT_EQ(instagramError(2), outcome.internal);
    const std::string token = requests().back().cookie("csrftoken");
    // An empty token would be found at position 0 of any line, and the masking check would then
    // say nothing about masking.
    ASSERT_FALSE(token.empty());
    const std::vector<std::string> lines = logLines(2, "PostWorkerImpl");
    // Without a line the loop below would pass unrun.
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines)
    {
        EXPECT_EQ(std::string::npos, line.find(token)) << line;
        EXPECT_GT(1000u, line.size()) << line;
    }
}

// Each row is refused by the check of the photo on disk, which comes before the start page. The
// outcome is the post error 3 with no error from a reply, since there was none.
TEST_F(PostWorkerTest, APhotoThatFailsItsChecksIsRefusedAtOnceWithoutARequest)
{
    const std::string notJpeg = path("data/not.jpg");
    std::ofstream(notJpeg) << "GIF89a, not a photo";
    struct Row
    {
        const char* name;
        std::string file;
        PostType type;
    };
    // The third photo is a valid JPEG and fails by its shape alone: 1080 by 2100 is a ratio of
    // about 0.51.
    const Row rows[] = {
        {"missing file", path("data/missing.jpg"), PostType::FeedPhoto},
        {"not a JPEG", notJpeg, PostType::FeedPhoto},
        {"too tall for the feed", preparedFile(1080, 2100), PostType::FeedPhoto},
    };
    for (const Row& row : rows)
    {
        const Outcome outcome = publish(storedPost(row.type, {row.file}));
        ASSERT_TRUE(outcome.came) << row.name;
        EXPECT_EQ(1, outcome.calls) << row.name;
        EXPECT_EQ(makePostError(3), outcome.internal) << row.name;
        EXPECT_EQ(error_code(), outcome.instagram) << row.name;
        EXPECT_FALSE(outcome.checkedCopy) << row.name;
    }
    // Looks at the record of the whole test, so one request from any of the rows would fail it.
    EXPECT_TRUE(requests().empty());
}

// A copy whose record knows nothing of it (stored by an older build) gets
// the full check; what the check learnt comes back with the outcome for the
// scheduler to keep, and the worker itself changes neither record nor row.
TEST_F(PostWorkerTest, AnUncheckedCopyIsCheckedAndWhatTheCheckLearntComesBack)
{
    const std::string file = preparedFile(1080, 1350);
    const boost::shared_ptr<PostImpl> post = storedPost(PostType::FeedPhoto, {file});
    // The snapshot includes the size and hash columns of the prepared copy, which would change if
    // the worker stored what it had learnt.
    const std::vector<std::string> rowsBefore = storedRows();
    const Outcome outcome = publish(post);
    ASSERT_TRUE(outcome.came);
    EXPECT_EQ(error_code(), outcome.internal);
    ASSERT_TRUE(outcome.checkedCopy);
    const std::vector<unsigned char> bytes = bytesOf(file);
    // The copy that comes back has to describe the bytes on disk, not just carry the right
    // dimensions.
    EXPECT_TRUE(outcome.checkedCopy->matches(bytes.data(), bytes.size()));
    EXPECT_EQ(1080, outcome.checkedCopy->width);
    EXPECT_EQ(1350, outcome.checkedCopy->height);
    EXPECT_NE(std::string::npos, requests()
                                     .at(1)
                                     .header("x-instagram-rupload-params")
                                     .find("\"upload_media_height\":1350,\"upload_media_width\":1080"));
    // The record still has no prepared copy, although the outcome carries one.
    EXPECT_FALSE(post->GetPublicationsImpls().at(0)->GetPreparedCopy());
    EXPECT_EQ(rowsBefore, storedRows());
}

// A photo checked at intake is trusted only while its file is the one that
// was checked: any change of it refuses the try before a request.
TEST_F(PostWorkerTest, APreparedCopyIsSentOnlyWhileItsFileIsUnchanged)
{
    // An internal value of 0 means that the try succeeds; another value is the expected post
    // error. The change is applied to the bytes after the intake has recorded them.
    struct Row
    {
        const char* name;
        std::function<void(std::string&)> change;
        int internal;
        std::size_t sent;
    };
    // The flipped bit leaves the size as it was, so comparing sizes would not notice it; the
    // content has to be compared. The cut and grown rows differ by a single byte, and the emptied
    // one covers a file of length 0.
    const Row rows[] = {
        {"unchanged", [](std::string&) {}, 0, 3},
        {"one byte changed",
         [](std::string& bytes) { bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 1); },
         3, 0},
        {"cut short", [](std::string& bytes) { bytes.resize(bytes.size() - 1); }, 3, 0},
        {"grown", [](std::string& bytes) { bytes += '\0'; }, 3, 0},
        {"emptied", [](std::string& bytes) { bytes.clear(); }, 3, 0},
    };
    for (const Row& row : rows)
    {
        // Each row has a file of its own, so no row sees what another has done to its photo.
        const std::string file = preparedFile(1080, 1350, std::string("copy ") + row.name + ".jpg");
        const boost::shared_ptr<PostImpl> post = storedPost(PostType::FeedPhoto, {file});
        std::ifstream in(file, std::ios::binary);
        // The extra parentheses around the first argument keep this a variable; without them it
        // would declare a function.
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Told dimensions that the header does not have: the worker sends
        // the intake's, it does not decode the photo again.
        post->GetPublicationsImpls().at(0)->SetPreparedCopy(
            file,
            PreparedCopy::of(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 1000, 1250));
        // The order is the point of the test: the copy is recorded from the original bytes, then
        // the file is replaced under the same path.
        row.change(bytes);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;

        site_.server().clearRequests();
        const Outcome outcome = publish(post);
        ASSERT_TRUE(outcome.came) << row.name;
        EXPECT_EQ(row.internal ? makePostError(row.internal) : error_code(), outcome.internal) << row.name;
        EXPECT_EQ(error_code(), outcome.instagram) << row.name;
        // A copy that was known beforehand is not checked in full again, so there is nothing new
        // to report, whether it matched or not.
        EXPECT_FALSE(outcome.checkedCopy) << row.name;
        const std::vector<testkit::RecordedRequest> sent = requests();
        ASSERT_EQ(row.sent, sent.size()) << row.name;
        // A refused row sent nothing, so there is no upload to look at.
        if (row.sent == 0)
            continue;
        EXPECT_TRUE(bytes == sent[1].body) << row.name;
        EXPECT_NE(std::string::npos, sent[1]
                                         .header("x-instagram-rupload-params")
                                         .find("\"upload_media_height\":1250,\"upload_media_width\":1000"))
            << row.name;
    }
}

// A jar without "csrftoken" sends no x-csrftoken header, not an empty one;
// the site then refuses the upload.
TEST_F(PostWorkerTest, AJarWithoutCsrfTokenSendsNoCsrfHeader)
{
    // The session is issued by the site directly, without a login. The jar is then given its id
    // and nothing else, so the site knows the session but the client has no token.
    const testkit::StandInSession session = site_.issueSession("anna");
    const boost::shared_ptr<Account> bare = boost::make_shared<JarAccount>(
        *account_->identifier(), velquor::http::HttpCookies({"sessionid", session.id}));
    // Replaces the start page with one that sets no cookies, so a token cannot come from there
    // either.
    site_.server().on("GET", "/",
                      testkit::Reply::withBody("<html><body>Instagram</body></html>")
                          .header("Content-Type", "text/html; charset=utf-8"));
    const boost::shared_ptr<PostImpl> post = storedPost(PostType::FeedPhoto, {preparedFile(1080, 1080)});

    const Outcome outcome = publish(post, 0, bare);
    ASSERT_TRUE(outcome.came);
    const std::vector<testkit::RecordedRequest> sent = requests();
    // The start page and one upload: the refusal ends the try before the configure request.
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("", sent[1].cookie("csrftoken"));
    // Counts the header, because reading its value could not tell an absent header from an empty
    // one.
    EXPECT_EQ(0u, sent[1].headerCount("x-csrftoken"));
    EXPECT_EQ(instagramError(3), outcome.internal);
    EXPECT_TRUE(outcome.instagram);
}

TEST_F(PostWorkerTest, DebugModeStillPublishes)
{
    core_->setDebugMode(true);
    const boost::shared_ptr<PostImpl> post = storedPost(PostType::FeedPhoto, {preparedFile(1080, 1080)});
    const Outcome outcome = publish(post);
    ASSERT_TRUE(outcome.came);
    EXPECT_EQ(error_code(), outcome.internal);
    // Together with the configure count below, this shows that debug mode neither skips a step nor
    // repeats it.
    EXPECT_EQ(1u, publishing_.uploads().size());
    EXPECT_EQ(1u, publishing_.configures().size());
    EXPECT_NE("", outcome.link);
}

// Values from a reply or the database stay values: a quotation mark cannot
// add JSON members, a short code cannot leave the post's page.
TEST_F(PostWorkerTest, HostileValuesCannotRewriteTheFormOrTheLink)
{
    // Pasted unescaped between quotation marks, this value would close its string and object and
    // go on with a member "x" of its own.
    const char hostileId[] = "1\"},\"x\":\"y";
    const boost::shared_ptr<PostImpl> post =
        storedPost(PostType::FeedPhoto, {preparedFile(1080, 1350)}, "hi", place(hostileId),
                   {{540, 675, user("tom", hostileId)}});
    publishing_.setNextCode("../../accounts/x?y#");
    const Outcome outcome = publish(post);
    ASSERT_TRUE(outcome.came);
    EXPECT_EQ(error_code(), outcome.internal);

    ASSERT_EQ(1u, publishing_.configures().size());
    const std::string body = publishing_.configures()[0].body;
    // Parsing the decoded field is itself a check, as broken quoting would throw here. Three
    // members are expected: lat, lng and the place id; a fourth would have come out of the value.
    const nlohmann::json location = nlohmann::json::parse(*testkit::queryParameter(body, "location"));
    EXPECT_EQ(3u, location.size());
    EXPECT_EQ(hostileId, location.at("facebook_places_id").get<std::string>());
    const nlohmann::json tags = nlohmann::json::parse(*testkit::queryParameter(body, "usertags"));
    ASSERT_EQ(1u, tags.at("in").size());
    // One tag has the members user_id and position and nothing more.
    EXPECT_EQ(2u, tags.at("in")[0].size());
    EXPECT_EQ(hostileId, tags.at("in")[0].at("user_id").get<std::string>());
    // Slashes, the question mark and the hash sign of the code are escaped, so the text stays one
    // path segment under /p/ and starts no query or fragment. The dots need no escaping once the
    // slashes are gone.
    EXPECT_EQ(testkit::InstagramStandIn::url("/p/..%2F..%2Faccounts%2Fx%3Fy%23/"), outcome.link);
}

// The worker keeps the account and the engine weakly: once either is gone
// the conversation stops without an answer.
TEST_F(PostWorkerTest, NoCallbackOnceTheAccountOrTheEngineIsGone)
{
    // Both halves use the same stored post and the same counter, which must still be 0 at the end.
    const boost::shared_ptr<PostImpl> post = storedPost(PostType::FeedPhoto, {preparedFile(1080, 1080)});
    std::atomic<int> calls{0};
    const PostWorker::Callback count = [&calls](const boost::shared_ptr<PublicationImpl>&,
                                                const PublicationOutcome&) { ++calls; };

    // The account goes while the start page stalls (no reply header: the
    // open time-out ends it).
    core_->getHttpContext().connectionSettings()->openTimeout = 1500;
    site_.setFault("GET", "/", testkit::RouteFault::Stall, 1);
    boost::shared_ptr<Account> bare =
        boost::make_shared<JarAccount>(*account_->identifier(), account_->cookies());
    // The test keeps no reference to this worker; it stays alive through its own pending request.
    PostWorker::Create(PostWorkerServices::of(core_), bare)
        ->MakePublication(post->GetPublicationsImpls().at(0), post, count);
    // The account must go in the middle of the conversation. Dropped before the request had
    // reached the site, it would test the first step instead of the one after the stall.
    ASSERT_TRUE(site_.server().waitForRequests(1));
    bare.reset();
    // No callback will come, so the warning in the log is the sign that the worker has noticed and
    // stopped.
    EXPECT_TRUE(testkit::eventually([this] { return !logLines(3, "PostWorkerImpl").empty(); },
                                    std::chrono::seconds(20)));
    EXPECT_EQ(1u, requests().size());

    // The engine is being disposed: the first step is dropped.
    site_.server().clearRequests();
    // Done before the worker is created, so that already its first step meets an engine that is
    // going away.
    core_->dispose();
    boost::weak_ptr<PostWorker> dropped;
    {
        const boost::shared_ptr<PostWorker> worker =
            PostWorker::Create(PostWorkerServices::of(core_), account_);
        dropped = worker;
        worker->MakePublication(post->GetPublicationsImpls().at(0), post, count);
    }
    // Once the dropped task has let the worker go, nothing more can happen.
    ASSERT_TRUE(testkit::eventually([&dropped] { return dropped.expired(); }));
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(0, calls.load());
    const std::vector<std::string> warnings = logLines(3, "PostWorkerImpl");
    // One warning in total, from the half with the lost account; the dropped first step adds none
    // of its own.
    ASSERT_EQ(1u, warnings.size());
    EXPECT_NE(std::string::npos, warnings[0].find("PerformPosting: invalid account"));
}

// Calls the form builder directly, without a worker, a site or an account, to pin down what is
// left out when there is no place and no tag.
TEST(PostWorkerForm, BodiesOfPlainPostsAndStories)
{
    EXPECT_EQ("upload_id=1700000000123&caption=",
              PostWorkerImpl::FillConfigureRequestContent("1700000000123", "", nullptr, {}));
    // The line break becomes %0A and the space %20, so the caption stays on one line of the body.
    EXPECT_EQ("upload_id=1&caption=a%0Ab%20c",
              PostWorkerImpl::FillConfigureRequestContent("1", "a\nb c", nullptr, {}));
    // The tag is given here as fractions already. The edge values 1 and 0 still go out with six
    // decimals, as 1.000000 and 0.000000.
    EXPECT_EQ(
        "upload_id=1&caption=&usertags=%7B%22in%22%3A%5B%7B%22user_id%22%3A%227%22%2C%22position%22%3A%5B1."
        "000000%2C0.000000%5D%7D%5D%7D",
        PostWorkerImpl::FillConfigureRequestContent("1", "", nullptr, {{1.0, 0.0, "7"}}));
}

} // namespace
