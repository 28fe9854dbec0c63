/*
 * Checks the engine's helper functions by feeding them fixed inputs and comparing the results with
 * literal expectations. Most tests walk a local table of cases and stream the case's text into the
 * failure message, so one run reports each row that breaks. The error tests share httpStatus and
 * kCallerDelay; the rest build their own JSON, maps or user records. No test opens a Core, and the
 * user records are made with null in the first two arguments, so nothing here depends on the order
 * the tests run in.
 */
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/records/FollowPredicates.h>

#include <gtest/gtest.h>

#include <boost/asio/error.hpp>
#include <boost/optional/optional_io.hpp>

#include "records/details/UserImpl.h"
#include <velquor/http/HttpErrors.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/core/Core.h>
#include <velquor/instagramcommunity/records/User.h>

using namespace velquor::instagramcommunity;
using boost::system::error_code;
using std::chrono::nanoseconds;
using std::chrono::seconds;

namespace
{

// The category matters as much as the number: the predicates below accept 404 made here and refuse
// the same 404 in the system category.
error_code httpStatus(int status)
{
    return error_code(status, velquor::http::get_http_error_category());
}

// Differs from the 0 and 20 seconds that the retry rule sets itself, so a row expecting this value
// shows that the rule left the caller's delay alone.
const nanoseconds kCallerDelay = seconds(7);

} // namespace

TEST(EngineUtils, RetryRuleByError)
{
    // Two rows replace the delay: 404 gets no retries and no wait, and general error 2 gets 3
    // retries 20 seconds apart. The others change only the count: 1024 for 429 and a connection
    // reset, 24 for the rest, success included.
    struct Case
    {
        const char* name;
        error_code ec;
        int count;
        nanoseconds delay;
    } cases[] = {
        {"404", httpStatus(404), 0, nanoseconds(0)},
        {"unexpected", error_code(2, getGeneralErrorCategory()), 3, seconds(20)},
        {"other general", error_code(1, getGeneralErrorCategory()), 24, kCallerDelay},
        {"429", httpStatus(429), 1024, kCallerDelay},
        {"reset", error_code(boost::asio::error::connection_reset), 1024, kCallerDelay},
        {"400", httpStatus(400), 24, kCallerDelay},
        {"success", error_code(), 24, kCallerDelay},
    };
    for (const Case& c : cases)
    {
        // No row expects -1, so a rule that forgot to set the count would fail here.
        int count = -1;
        nanoseconds delay = kCallerDelay;
        retryMaxCount(c.ec, count, delay);
        EXPECT_EQ(c.count, count) << c.name;
        EXPECT_EQ(c.delay.count(), delay.count()) << c.name;
    }
}

TEST(EngineUtils, ErrorPredicates)
{
    // A 403 counts as a bad request just as 400 does, and a connection reset counts as too many
    // requests. In these rows the last flag is true exactly when one of the two before it is, so
    // 404 and 500 leave it false.
    struct Case
    {
        const char* name;
        error_code ec;
        bool notFound, badRequest, tooMany, instagram;
    } cases[] = {
        {"404", httpStatus(404), true, false, false, false},
        {"400", httpStatus(400), false, true, false, true},
        {"403", httpStatus(403), false, true, false, true},
        {"429", httpStatus(429), false, false, true, true},
        {"reset", error_code(boost::asio::error::connection_reset), false, false, true, true},
        {"500", httpStatus(500), false, false, false, false},
        // Only the HTTP category carries statuses.
        {"system 404", error_code(404, boost::system::system_category()), false, false, false, false},
        {"success", error_code(), false, false, false, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.notFound, isHttpNotFound(c.ec)) << c.name;
        EXPECT_EQ(c.badRequest, isBadRequestError(c.ec)) << c.name;
        EXPECT_EQ(c.tooMany, isTooManyRequestsError(c.ec)) << c.name;
        EXPECT_EQ(c.instagram, isInstagramError(c.ec)) << c.name;
    }
    // The message is asked of the category rather than spelled out, so this pins only the layout:
    // category name, value, then the message in parentheses.
    EXPECT_EQ("velquor.ic.general: 2 (" + error_code(2, getGeneralErrorCategory()).message() + ")",
              formatErrorCode(error_code(2, getGeneralErrorCategory())));
}

TEST(EngineUtils, JpegNeedsMoreThanFourBytes)
{
    EXPECT_FALSE(isJpeg(std::string("\xFF\xD8\xFF\xE0", 4)));
    // The explicit length keeps the closing zero byte; without it the string would end at four
    // bytes and be refused like the one above.
    EXPECT_TRUE(isJpeg(std::string("\xFF\xD8\xFF\xE0\x00", 5)));
    // Six bytes are long enough, so this one is refused for its content and not its size.
    EXPECT_FALSE(isJpeg(std::string("\x89PNG\r\n", 6)));
    EXPECT_TRUE(isJpeg(std::vector<unsigned char>{0xFF, 0xD8, 0xFF, 0xDB, 0x00}));
    EXPECT_FALSE(isJpeg(std::vector<unsigned char>{}));
}

TEST(EngineUtils, ClassifierNames)
{
    // The attribute name drops "what" and lowers the next letter, as whatLanguage gives
    // classification.language. The lookup is case-sensitive, and an unknown name or enum value
    // yields an empty string instead of an error.
    EXPECT_EQ("whatGender", getTargetVariableName(TargetVariable::gender));
    EXPECT_EQ("classification.interesting", getClassificationAttributeName(TargetVariable::interesting));
    EXPECT_EQ("classification.language", getClassificationAttributeName("whatLanguage"));
    EXPECT_EQ("", getClassificationAttributeName("whatgender"));
    EXPECT_EQ("", getTargetVariableName(static_cast<TargetVariable>(7)));

    // The value is read as a leading number: " 2abc" skips the blank, stops at the letter and
    // gives 2. A number other than 1 or 2, text without digits, and 99999999999, which exceeds a
    // 32-bit int, all give none.
    struct Case
    {
        const char* value;
        boost::optional<Gender> gender;
    } cases[] = {{"1", Gender::first}, {"2", Gender::second}, {" 2abc", Gender::second},   {"3", boost::none},
                 {"abc", boost::none}, {"", boost::none},     {"99999999999", boost::none}};
    for (const Case& c : cases)
    {
        velquor::KeyValueMap map;
        map.set("whatGender", std::string(c.value));
        EXPECT_TRUE(c.gender == getGenderFromClassificationResult(map)) << c.value;
    }
    EXPECT_FALSE(getGenderFromClassificationResult(velquor::KeyValueMap()));
}

TEST(EngineUtils, JsonLookupsIgnoreKeyCase)
{
    // The key is stored as "Name" and asked for as "name", so case is ignored on either side. The
    // text has no spaces between tokens, which lets the object lookups below be compared with it
    // literally.
    const std::string json = R"({"data":{"user":{"id":"17","Name":"a"},"list":[{"x":1},{"x":2}]}})";
    EXPECT_EQ(std::string("17"), getJsonValue(json, "DATA.user.ID"));
    EXPECT_EQ(std::string("a"), getJsonValue(json, "data.user.name"));
    EXPECT_EQ(boost::none, getJsonValue(json, "data.user.missing"));
    EXPECT_EQ("fb", getJsonValueOr(json, "nothing", "fb"));
    EXPECT_EQ(std::string(R"({"id":"17","Name":"a"})"), getJsonObject(json, "data.user"));
    // The root object matches the empty key.
    EXPECT_EQ(std::string(json), getJsonObject(json, ""));
}

TEST(EngineUtils, AddressPartsAreChecked)
{
    // The two rules overlap without either containing the other: a dot is allowed only in the user
    // name, a hyphen only in the short code. Thirty letters pass both, and the thirty-first ends
    // the user name only. Characters that would change an address, such as a slash, question mark,
    // percent sign or space, fail both.
    struct Case
    {
        const char* text;
        bool userName, shortCode;
    } cases[] = {
        {"john.doe_1", true, false},
        {"Bq-_x9", false, true},
        {"", false, false},
        {"../admin", false, false},
        {"a/b", false, false},
        {"a?__a=1", false, false},
        {"a%2F", false, false},
        {"a b", false, false},
        {"abcdefghijabcdefghijabcdefghij", true, true},
        {"abcdefghijabcdefghijabcdefghijk", false, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.userName, isValidUserName(c.text)) << c.text;
        EXPECT_EQ(c.shortCode, isValidShortCode(c.text)) << c.text;
    }
    EXPECT_FALSE(isValidShortCode(std::string(65, 'a')));
    const velquor::instagram::SiteAddress site = velquor::instagram::SiteAddress::defaults();
    EXPECT_EQ("https://www.instagram.com/p/Bq-_x9/", photoUrl(site, "Bq-_x9"));
    // A code that fails the check gives an empty address, so callers have to expect an empty
    // string.
    EXPECT_EQ("", photoUrl(site, "../x"));
}

TEST(EngineUtils, FollowPredicatesNeedKnownState)
{
    const boost::shared_ptr<User> unknown = User::create(UserImpl::createAccount(nullptr, nullptr, "a"));
    const UserImpl::Ptr record = UserImpl::createAccount(nullptr, nullptr, "b");
    const boost::shared_ptr<User> followed = User::create(record);
    // Set after the User was made from the record, yet the checks below see it: the User reads
    // through to the shared record.
    record->setFollowedByMe(true);

    // A user whose state was never set is neither followed nor not followed, so the two predicates
    // are not each other's negation.
    EXPECT_FALSE(isFollowedByMe(unknown));
    EXPECT_FALSE(isNotFollowedByMe(unknown));
    EXPECT_TRUE(isFollowedByMe(followed));
    EXPECT_FALSE(isNotFollowedByMe(followed));
    EXPECT_FALSE(isFollowedByMe(boost::shared_ptr<User>()));
    EXPECT_FALSE(isFollowRequested(unknown));
    record->setRequestedByMe(false);
    EXPECT_TRUE(isFollowNotRequested(followed));

    // Only a known id names the account's own user: two users not yet read
    // from the site are not one.
    const struct
    {
        const char *a, *b;
        bool self;
    } selfCases[] = {
        {"", "", false}, {"100", "100", true}, {"100", "101", false}, {"", "100", false}, {"100", "", false}};
    for (const auto& c : selfCases)
        EXPECT_EQ(c.self, isSelfUser(User::create(UserImpl::create(nullptr, nullptr, "a", c.a)),
                                     User::create(UserImpl::create(nullptr, nullptr, "b", c.b))))
            << '"' << c.a << "\" \"" << c.b << '"';
    EXPECT_FALSE(isSelfUser(unknown, nullptr));
    EXPECT_FALSE(isSelfUser(nullptr, unknown));

    // The second argument stays null throughout, so the change from false to true comes from the
    // record's "safe" attribute alone.
    EXPECT_FALSE(isSafelisted(followed, nullptr));
    record->attribute("safe", "true");
    EXPECT_TRUE(isSafelisted(followed, nullptr));
}

TEST(EngineUtils, PausesStayInRange)
{
    // The pause is random, so many draws are taken to probe the range, which includes 3 seconds
    // and excludes 13.
    for (int i = 0; i < 2000; ++i)
    {
        const nanoseconds pause = generateRandomInActionDuration();
        ASSERT_GE(pause, seconds(3));
        ASSERT_LT(pause, seconds(13));
    }
    // Minus 1.5 seconds becomes -1, so the fraction is cut toward zero and not rounded down to -2.
    // The next value does not fit a signed 32-bit integer and must come through whole.
    EXPECT_EQ(-1, unixTimestamp(std::chrono::system_clock::time_point(std::chrono::milliseconds(-1500))));
    EXPECT_EQ(4102444800LL, unixTimestamp(std::chrono::system_clock::time_point(seconds(4102444800LL))));
}
