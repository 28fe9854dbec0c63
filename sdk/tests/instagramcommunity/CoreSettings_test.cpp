/*
 * Checks the rate limits, user list intervals and application flags that a settings object hands
 * out, whether they come from the built-in base classes, from JSON parts or from the built-in JSON
 * texts. Most tests push a table of small documents through a factory and read the result through
 * the getters. The common rule is that a value that is absent or unusable falls back to its
 * default on its own, without spoiling its neighbours. Hard limits are computed from the soft ones
 * unless the document brings its own array of them, and daily limits are in turn computed from a
 * set of limits.
 */
#include <velquor/instagramcommunity/common/CoreSettings.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>
#include <nlohmann/json.hpp>

#include <velquor/instagramcommunity/common/ICRateLimits.h>
#include <velquor/instagramcommunity/common/ICUsersListsSettings.h>
#include <velquor/instagramcommunity/common/Settings.h>

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using nlohmann::json;
using std::chrono::hours;
using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

// Shared by the tests of the base class, of empty or null JSON and of the built-in text, so a
// changed default has to be changed in all of these sources together. JSON gives these intervals
// in minutes: 1200 ms is 0.02 and 6000 ms is 0.1.
void expectBuiltInUsersLists(const UsersListsSettings& lists)
{
    EXPECT_EQ(nanoseconds(minutes(60)), lists.updateFollowingInterval());
    EXPECT_EQ(nanoseconds(minutes(180)), lists.updateFollowersInterval());
    EXPECT_FALSE(lists.updateUsersEnabled());
    EXPECT_EQ(nanoseconds(seconds(60)), lists.updateUserInterval());
    EXPECT_EQ(nanoseconds(milliseconds(1200)), lists.updateUserIntervalInit());
    EXPECT_EQ(nanoseconds(milliseconds(6000)), lists.updateUserIntervalLoading());
}

TEST(CoreSettings, ScalarsMultiplierAndActionDelay)
{
    const CoreSettingsBase settings;
    EXPECT_EQ(2, settings.actionErrorRetryCount());
    EXPECT_EQ(nanoseconds(seconds(70)), settings.regularHttpModerateDuration());
    EXPECT_EQ(nanoseconds(seconds(300)), settings.moderateWaitDuration());
    // 5443200 seconds are 63 days.
    EXPECT_EQ(nanoseconds(seconds(5443200)), settings.eventsControlIntervalGlobal());
    EXPECT_EQ(nanoseconds(seconds(3600)), settings.updatePostsInterval());

    // The multiplier doubles with each step, 2^(n-1), and is held between 1 and 32. For n = 4 it
    // is 8, for n = 6 it is 32, and n = 7 would give 64 but stays at 32. Zero and negative counts
    // give 1.
    const std::pair<int, int> multipliers[] = {{-5, 1}, {0, 1},  {1, 1},  {2, 2},  {3, 4},
                                               {4, 8},  {5, 16}, {6, 32}, {7, 32}, {100, 32}};
    for (const auto& m : multipliers)
        EXPECT_EQ(m.second, settings.getDurationMultiplier(m.first)) << "n = " << m.first;

    EXPECT_EQ(nanoseconds(seconds(30)), settings.getActionDelay(ActionsIntensity::Safe));
    EXPECT_EQ(nanoseconds(seconds(15)), settings.getActionDelay(ActionsIntensity::Optimal));
    EXPECT_EQ(nanoseconds(seconds(7)), settings.getActionDelay(ActionsIntensity::Risky));
    for (int bad : {3, -1, 100})
    {
        // Written as try and catch instead of EXPECT_THROW because the message is checked too.
        // ADD_FAILURE is reached only when no exception was thrown.
        try
        {
            settings.getActionDelay(static_cast<ActionsIntensity>(bad));
            ADD_FAILURE() << bad << " gave a delay";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ("Invalid ActionsIntensity", e.what());
        }
    }
}

TEST(CoreSettings, HardLimitsAreSixPointSixTimesTheSoftOnesOverSixHours)
{
    // A stub with one limit for every label. Its interval of one minute differs from the expected
    // six hours on purpose: the hard interval must not depend on the soft one.
    struct Soft : RateLimits
    {
        int limit;
        explicit Soft(int l) : limit(l) {}
        int getRateLimits(const std::string&) const override { return limit; }
        nanoseconds getInterval(const std::string&) const override { return minutes(1); }
        nanoseconds getInterval() const override { return minutes(1); }
    };
    // The product is cut down to a whole number, not rounded: 80 * 6.6 = 528, while 1 * 6.6 = 6.6
    // gives 6.
    const std::pair<int, int> cases[] = {{80, 528}, {1, 6}, {60, 396}, {0, 0}, {150, 990}};
    for (const auto& c : cases)
    {
        const HardRateLimits hard(boost::make_shared<Soft>(c.first));
        EXPECT_EQ(c.second, hard.getRateLimits("action.like")) << "soft " << c.first;
        EXPECT_EQ(nanoseconds(hours(6)), hard.getInterval("action.like"));
        EXPECT_EQ(nanoseconds(hours(6)), hard.getInterval());
    }
    // The default limits know no labels: whatever is asked for gets 60 per hour.
    const RateLimitsDefault soft;
    EXPECT_EQ(60, soft.getRateLimits("anything"));
    EXPECT_EQ(nanoseconds(hours(1)), soft.getInterval("anything"));
}

struct FromJsonCase
{
    const char* name;
    const char* rateLimits;
    int soft; // soft limit of "action.like"
    long softMinutes;
    int hardLike;   // hard limit of "action.like"
    // Asked for separately from action.like to show that labels are kept apart; the two differ
    // only in the last row, where action.follow alone has an entry.
    int hardFollow; // hard limit of "action.follow"
    long hardMinutes;
};

TEST(CoreSettings, RateLimitsFromTheRestrictionDocument)
{
    // Without a usable hard array the hard limit is the soft one times 6.6 over 360 minutes: 100
    // gives 660 and 10 gives 66. An empty array or a plain object under hardRateLimits counts as
    // not usable. Once the array has an element, that element alone decides, and a label it does
    // not list gets the default of 60 per 60 minutes, not the computed 396.
    const FromJsonCase cases[] = {
        {"null", "null", 60, 60, 396, 396, 360},
        {"empty object", "{}", 60, 60, 396, 396, 360},
        {"empty array", "[]", 60, 60, 396, 396, 360},
        {"soft only", R"({"softRateLimits":{"baseRateLimits":{"interval":60,"limit":100}}})", 100, 60, 660,
         660, 360},
        {"soft null counts as absent", R"({"softRateLimits":null})", 60, 60, 396, 396, 360},
        {"hard as empty array", R"({"softRateLimits":{"baseRateLimits":{"limit":10}},"hardRateLimits":[]})",
         10, 60, 66, 66, 360},
        {"hard as object", R"({"hardRateLimits":{"baseRateLimits":{"interval":1,"limit":1}}})", 60, 60, 396,
         396, 360},
        {"hard array, first element only",
         R"({"hardRateLimits":[{"baseRateLimits":{"interval":30,"limit":7}},{"baseRateLimits":{"limit":9}}]})",
         60, 60, 7, 7, 30},
        {"hard with labels",
         R"({"hardRateLimits":[{"rateLimits":[{"label":"action.follow","interval":5,"limit":3}]}]})", 60, 60,
         60, 3, 60},
    };
    for (const FromJsonCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The other two parts are null, so only the restriction document varies between the rows.
        const auto settings = CoreSettings::coreSettingsFormJson(json::parse(c.rateLimits), json(), json());
        EXPECT_EQ(c.soft, settings->softRateLimits().getRateLimits("action.like"));
        EXPECT_EQ(nanoseconds(minutes(c.softMinutes)), settings->softRateLimits().getInterval("action.like"));
        EXPECT_EQ(c.hardLike, settings->hardRateLimits().getRateLimits("action.like"));
        EXPECT_EQ(c.hardFollow, settings->hardRateLimits().getRateLimits("action.follow"));
        EXPECT_EQ(nanoseconds(minutes(c.hardMinutes)), settings->hardRateLimits().getInterval("action.like"));
    }
}

TEST(CoreSettings, NullPartsKeepTheBaseObjects)
{
    // A default-constructed json is null, which stands for a part that was not supplied. The hard
    // limit of 396 is the built-in soft limit of 60 times 6.6.
    const auto settings = CoreSettings::coreSettingsFormJson(json(), json(), json());
    EXPECT_EQ(60, settings->softRateLimits().getRateLimits("action.comment"));
    EXPECT_EQ(nanoseconds(hours(1)), settings->softRateLimits().getInterval());
    EXPECT_EQ(396, settings->hardRateLimits().getRateLimits("action.comment"));
    EXPECT_EQ(nanoseconds(hours(6)), settings->hardRateLimits().getInterval());
    expectBuiltInUsersLists(settings->usersListsSettings());
    EXPECT_TRUE(settings->userApplicationSettings().defaultFastSearchEnabled());
    EXPECT_FALSE(settings->userApplicationSettings().userRefreshEnabled());

    // The string "yes" is no JSON boolean, so userRefreshEnabled keeps its default of false, while
    // the valid flag beside it is still taken.
    const auto withParts = CoreSettings::coreSettingsFormJson(
        json(), json::parse(R"({"updateUsersEnabled":true})"),
        json::parse(R"({"defaultFastSearchEnabled":false,"userRefreshEnabled":"yes"})"));
    EXPECT_TRUE(withParts->usersListsSettings().updateUsersEnabled());
    EXPECT_FALSE(withParts->userApplicationSettings().defaultFastSearchEnabled());
    EXPECT_FALSE(withParts->userApplicationSettings().userRefreshEnabled());
}

TEST(CoreSettings, BuiltInTexts)
{
    const auto settings = CoreSettings::coreSettingsDefaultFromJson();
    const RateLimits& hard = settings->hardRateLimits();
    // These come from labelled entries in the built-in text, not from the soft limits: those are
    // 60 an hour here too and would give 396 for each label.
    const std::pair<const char*, int> limits[] = {
        {"action.like", 150},        {"action.comment", 150}, {"action.follow", 80},  {"action.unfollow", 80},
        {"action.relationship", 80}, {"action.block", 80},    {"action.unblock", 80}, {"action.other", 360},
    };
    for (const auto& l : limits)
    {
        EXPECT_EQ(l.second, hard.getRateLimits(l.first)) << l.first;
        EXPECT_EQ(nanoseconds(hours(6)), hard.getInterval(l.first)) << l.first;
    }
    EXPECT_EQ(60, settings->softRateLimits().getRateLimits("action.like"));
    EXPECT_EQ(nanoseconds(hours(1)), settings->softRateLimits().getInterval("action.like"));
    expectBuiltInUsersLists(settings->usersListsSettings());
    EXPECT_TRUE(settings->userApplicationSettings().defaultFastSearchEnabled());
    EXPECT_FALSE(settings->userApplicationSettings().userRefreshEnabled());

    // 1 day / 6 h * 150 and * 80.
    const DailyActionsLimits daily = DailyActionsLimitsCalculator::dailyActionsLimits(hard);
    EXPECT_EQ(600, daily.likes);
    EXPECT_EQ(600, daily.comments);
    EXPECT_EQ(320, daily.relationships);
}

TEST(RateLimitsFromJson, Reading)
{
    const auto empty = RateLimitsFromJson::createFromJson(json::object());
    EXPECT_EQ(60, empty->getRateLimits("action.like"));
    EXPECT_EQ(nanoseconds(3600000000000LL), empty->getInterval());
    EXPECT_EQ(nanoseconds(3600000000000LL), empty->getInterval("action.like"));

    // The two base values are read independently. The interval is accepted as a numeric string,
    // while the limit "x" is no number and falls back to 60.
    const auto text =
        RateLimitsFromJson::createFromString(R"({"baseRateLimits":{"interval":"30","limit":"x"}})");
    EXPECT_EQ(nanoseconds(minutes(30)), text->getInterval());
    EXPECT_EQ(60, text->getRateLimits("any"));

    // An entry counts only if it is an object with a non-empty label and with both interval and
    // limit as real numbers. A numeric string such as "5" is refused here, although the base
    // values above accept one. Fractions are cut off, so 2.9 minutes become 2 and a limit of 3.7
    // becomes 3. When a label occurs twice the later entry wins, which gives action.like 2 per 20
    // minutes.
    const auto entries = RateLimitsFromJson::createFromString("\xEF\xBB\xBF"
                                                              R"({"rateLimits":[
        {"label":"action.like","interval":10,"limit":1},
        {"interval":5,"limit":5},
        {"label":"","interval":5,"limit":5},
        {"label":"action.comment","interval":5,"limit":"5"},
        {"label":"action.follow","interval":{},"limit":5},
        {"label":"action.block","limit":5},
        "not an object",
        {"label":"action.unfollow","interval":2.9,"limit":3.7},
        {"label":"action.like","interval":20,"limit":2}]})");
    EXPECT_EQ(2, entries->getRateLimits("action.like"));
    EXPECT_EQ(nanoseconds(minutes(20)), entries->getInterval("action.like"));
    // A label whose entry was skipped behaves like an unknown one and gets the base values, which
    // are the defaults since the text has no baseRateLimits.
    for (const char* skipped : {"", "action.comment", "action.follow", "action.block"})
    {
        EXPECT_EQ(60, entries->getRateLimits(skipped)) << skipped;
        EXPECT_EQ(nanoseconds(minutes(60)), entries->getInterval(skipped)) << skipped;
    }
    EXPECT_EQ(3, entries->getRateLimits("action.unfollow"));
    EXPECT_EQ(nanoseconds(minutes(2)), entries->getInterval("action.unfollow"));

    // An object's member values and a single entry count as entries too.
    const auto object = RateLimitsFromJson::createFromString(
        R"({"rateLimits":{"a":{"label":"action.like","interval":1,"limit":4}}})");
    EXPECT_EQ(4, object->getRateLimits("action.like"));
    // The member values here are the string "action.like" and the numbers 1 and 5. None of them is
    // an object, so no entry is read and the limit stays at 60.
    const auto single = RateLimitsFromJson::createFromString(
        R"({"rateLimits":{"label":"action.like","interval":1,"limit":5}})");
    EXPECT_EQ(60, single->getRateLimits("action.like")) << "an object's member values are the entries";

    // Wrong values inside a document are tolerated, but the text itself must be exactly one valid
    // JSON document; anything after it makes parsing throw.
    EXPECT_THROW(RateLimitsFromJson::createFromString("not json"), nlohmann::json::parse_error);
    EXPECT_THROW(RateLimitsFromJson::createFromString("{} trailing"), nlohmann::json::parse_error);
}

TEST(RateLimitsFromJson, DailyLimits)
{
    struct Case
    {
        const char* limits;
        int daily;
    };
    // The daily number is the limit times the windows in a day: 60 per 60 minutes gives 24 * 60 =
    // 1440. The result is never below 1, even for a zero or negative limit. An interval of 0
    // cannot be divided by, so the limit itself is returned, here 7.
    const Case cases[] = {
        {R"({"baseRateLimits":{"interval":1440,"limit":10}})", 10},
        {R"({"baseRateLimits":{"interval":60,"limit":0}})", 1},
        {R"({"baseRateLimits":{"interval":60,"limit":-5}})", 1},
        {R"({"baseRateLimits":{"interval":60,"limit":60}})", 1440},
        {R"({"baseRateLimits":{"interval":0,"limit":7}})", 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.limits);
        const DailyActionsLimits daily =
            DailyActionsLimitsCalculator::dailyActionsLimits(*RateLimitsFromJson::createFromString(c.limits));
        // The documents set only base values and no labels, so all three kinds of action must come
        // out the same.
        EXPECT_EQ(c.daily, daily.likes);
        EXPECT_EQ(c.daily, daily.comments);
        EXPECT_EQ(c.daily, daily.relationships);
    }
    // 396 per 6 h over the built-in soft limits: four windows a day.
    const CoreSettingsBase base;
    EXPECT_EQ(1584, DailyActionsLimitsCalculator::dailyActionsLimits(base.hardRateLimits()).likes);
}

TEST(UsersListsSettings, Reading)
{
    expectBuiltInUsersLists(UsersListsSettingsBase());
    expectBuiltInUsersLists(*UsersListsSettingsFromJson::create(json::object()));
    expectBuiltInUsersLists(*UsersListsSettingsFromJson::create(json::array()));

    struct Case
    {
        const char* text;
        // A pointer to a member of the base class lets one table cover getters of different
        // intervals; the call below still reaches the override in the JSON class.
        nanoseconds (UsersListsSettings::*getter)() const;
        nanoseconds expected;
    };
    // The following and followers intervals keep whole minutes, so 1.5 becomes 1, and a negative
    // number gives the default. The user intervals keep fractions in finer units: 2.5 minutes are
    // 150 s, 0.001 minutes are 60 ms, and 0.00001 minutes are 0.6 ms, cut to 0. Too large a count
    // is capped at 4294967295 of the getter's unit. In minutes that cap would overflow 64-bit
    // nanoseconds, whose maximum holds 153722867 whole minutes, so the result stops there; the
    // last row is that very number and passes unchanged.
    const Case cases[] = {
        {R"({"updateFollowingInterval":"30"})", &UsersListsSettings::updateFollowingInterval, minutes(30)},
        {R"({"updateFollowingInterval":"soon"})", &UsersListsSettings::updateFollowingInterval, minutes(60)},
        {R"({"updateFollowingInterval":1.5})", &UsersListsSettings::updateFollowingInterval, minutes(1)},
        {R"({"updateFollowingInterval":-5})", &UsersListsSettings::updateFollowingInterval, minutes(60)},
        {R"({"updateFollowingInterval":"-5"})", &UsersListsSettings::updateFollowingInterval, minutes(60)},
        {R"({"updateFollowersInterval":90})", &UsersListsSettings::updateFollowersInterval, minutes(90)},
        {R"({"updateFollowersInterval":null})", &UsersListsSettings::updateFollowersInterval, minutes(180)},
        {R"({"updateUserIntervalInit":0.001})", &UsersListsSettings::updateUserIntervalInit,
         milliseconds(60)},
        {R"({"updateUserIntervalInit":0.00001})", &UsersListsSettings::updateUserIntervalInit,
         milliseconds(0)},
        {R"({"updateUserIntervalLoading":"0.5"})", &UsersListsSettings::updateUserIntervalLoading,
         milliseconds(30000)},
        {R"({"updateUserInterval":2.5})", &UsersListsSettings::updateUserInterval, seconds(150)},
        {R"({"updateUserInterval":0.5})", &UsersListsSettings::updateUserInterval, seconds(30)},
        {R"({"updateUserInterval":[1]})", &UsersListsSettings::updateUserInterval, seconds(60)},
        // Not finite: the default; past the 32-bit counts: the largest count,
        // or the largest duration where that count would not fit.
        {R"({"updateUserInterval":"inf"})", &UsersListsSettings::updateUserInterval, seconds(60)},
        {R"({"updateUserIntervalInit":"nan"})", &UsersListsSettings::updateUserIntervalInit,
         milliseconds(1200)},
        {R"({"updateUserIntervalLoading":"-inf"})", &UsersListsSettings::updateUserIntervalLoading,
         milliseconds(6000)},
        {R"({"updateUserInterval":1e12})", &UsersListsSettings::updateUserInterval, seconds(4294967295LL)},
        {R"({"updateUserIntervalInit":"1e12"})", &UsersListsSettings::updateUserIntervalInit,
         milliseconds(4294967295LL)},
        {R"({"updateFollowersInterval":4294967296})", &UsersListsSettings::updateFollowersInterval,
         std::chrono::duration_cast<minutes>(nanoseconds::max())},
        {R"({"updateFollowingInterval":"5000000000"})", &UsersListsSettings::updateFollowingInterval,
         std::chrono::duration_cast<minutes>(nanoseconds::max())},
        {R"({"updateFollowingInterval":153722867})", &UsersListsSettings::updateFollowingInterval,
         minutes(153722867)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto settings = UsersListsSettingsFromJson::create(json::parse(c.text));
        EXPECT_EQ(c.expected, ((*settings).*(c.getter))());
    }

    // One key changes one value only.
    const auto half = UsersListsSettingsFromJson::create(json::parse(R"({"updateUserInterval":0.5})"));
    EXPECT_EQ(nanoseconds(minutes(60)), half->updateFollowingInterval());
    EXPECT_EQ(nanoseconds(milliseconds(1200)), half->updateUserIntervalInit());

    // Only a JSON boolean switches this on. The string "true" is ignored, in contrast to the
    // intervals, which do accept numbers written as strings.
    EXPECT_FALSE(UsersListsSettingsFromJson::create(json::parse(R"({"updateUsersEnabled":"true"})"))
                     ->updateUsersEnabled());
    EXPECT_TRUE(UsersListsSettingsFromJson::create(json::parse(R"({"updateUsersEnabled":true})"))
                    ->updateUsersEnabled());
}

TEST(Settings, SettersChainAndGettersCopy)
{
    Settings settings;
    EXPECT_TRUE(settings.internalSettingsUrl().empty());
    EXPECT_FALSE(settings.disableActivityFeed());
    // Setter and getter share one name: with an argument the call stores the value and returns the
    // settings object, which is what makes the chain possible.
    settings.dbFile("/data/context.db")
        .tempPath("/data")
        .logName("scheduler")
        .internalSettingsUrl({"https://a/app/settings/tandrel-internal.json"})
        .restrictionSettingsUrl({"https://a/r.json", "https://b/r.json"})
        .version("1.0")
        .settingsFileForClassificatorsUrl("https://a/c.json")
        .disableActivityFeed(true);
    // Reading through a const reference to the base proves that the getters work for code that
    // knows only SettingsBase and may not change it.
    const SettingsBase& base = settings;
    EXPECT_EQ("/data/context.db", base.dbFile());
    EXPECT_EQ("/data", base.tempPath());
    EXPECT_EQ("scheduler", base.logName());
    EXPECT_EQ(1u, base.internalSettingsUrl().size());
    EXPECT_EQ(2u, base.restrictionSettingsUrl().size());
    EXPECT_EQ("1.0", base.version());
    EXPECT_EQ("https://a/c.json", base.settingsFileForClassificatorsUrl());
    EXPECT_TRUE(base.disableActivityFeed());
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
