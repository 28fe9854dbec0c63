#include <random>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <velquor/instagramcommunity/common/ICActionTaskCommentSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskInteractUserSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskLikeSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskRelationshipSettings.h>
#include <velquor/instagramcommunity/common/ICActionTaskSettings.h>

namespace velquor
{
namespace instagramcommunity
{
namespace
{

typedef ActionTaskCommentSettings::Comment Variation;

std::vector<std::pair<std::string, int>>
variations(const boost::shared_ptr<ActionTaskCommentSettings>& settings)
{
    std::vector<std::pair<std::string, int>> all;
    for (const Variation& v : settings->commentVariations())
        all.emplace_back(v.text, v.weight);
    return all;
}

// --- the text of every kind -------------------------------------------------------------------

TEST(ActionSettingsText, DefaultsAndWorkedExamplesByteForByte)
{
    const auto comment = ActionTaskCommentSettings::create();
    comment->skipCommented(true);
    comment->add({"Nice", 3});
    const auto interact = ActionTaskInteractUserSettings::create();
    interact->actionType(InteractActionComment);
    interact->lastPhotosCount(3);
    interact->commentSettings(comment);

    const std::pair<boost::shared_ptr<ActionTaskSettings>, std::string> cases[] = {
        {ActionTaskSettings::create(InstagramActionType::Like),
         R"({"actionType":1,"class":"ActionTaskLikeSettings","version":3})"},
        {ActionTaskLikeSettings::create(),
         R"({"actionType":-1,"class":"ActionTaskLikeSettings","version":3})"},
        {ActionTaskRelationshipSettings::create(),
         R"({"actionType":-1,"class":"ActionTaskRelationshipSettings","version":2})"},
        {ActionTaskSettings::create(InstagramActionType::Comment),
         R"({"class":"ActionTaskCommentSettings","skipCommentedPosts":0,"version":2})"},
        {comment,
         R"({"class":"ActionTaskCommentSettings","skipCommentedPosts":1,"variations":[{"text":"Nice","weight":3}],"version":2})"},
        {interact,
         R"({"actionType":2,"class":"ActionTaskInteractUserSettings","commentSettings":{"class":"ActionTaskCommentSettings","skipCommentedPosts":1,"variations":[{"text":"Nice","weight":3}],"version":2},"lastPhotosCount":3,"version":3})"},
        {ActionTaskInteractUserSettings::create(),
         R"({"actionType":0,"class":"ActionTaskInteractUserSettings","commentSettings":null,"lastPhotosCount":1,"version":3})"},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(c.first) << c.second;
        EXPECT_EQ(c.first->serialize(), c.second);
    }
}

TEST(ActionSettingsText, DefaultsByActionType)
{
    struct Case
    {
        InstagramActionType type;
        const char* text; // empty: no settings
    };
    const Case cases[] = {
        {InstagramActionType::Follow,
         R"({"actionType":0,"class":"ActionTaskRelationshipSettings","version":2})"},
        {InstagramActionType::Unfollow,
         R"({"actionType":1,"class":"ActionTaskRelationshipSettings","version":2})"},
        {InstagramActionType::Block,
         R"({"actionType":2,"class":"ActionTaskRelationshipSettings","version":2})"},
        {InstagramActionType::Unblock,
         R"({"actionType":3,"class":"ActionTaskRelationshipSettings","version":2})"},
        {InstagramActionType::Unlike, R"({"actionType":0,"class":"ActionTaskLikeSettings","version":3})"},
        {InstagramActionType::InteractByLike,
         R"({"actionType":1,"class":"ActionTaskInteractUserSettings","commentSettings":null,"lastPhotosCount":1,"version":3})"},
        {InstagramActionType::InteractByComment,
         R"({"actionType":2,"class":"ActionTaskInteractUserSettings","commentSettings":null,"lastPhotosCount":1,"version":3})"},
        {InstagramActionType::Fake, ""},
        {InstagramActionType::RemoveComment, ""},
        {InstagramActionType::ClassificateUser, ""},
        {InstagramActionType::TestRateLimits, ""},
    };
    for (const Case& c : cases)
    {
        const auto settings = ActionTaskSettings::create(c.type);
        if (!*c.text)
            EXPECT_FALSE(settings) << static_cast<int>(c.type);
        else
            EXPECT_EQ(settings ? settings->serialize() : "null", c.text) << static_cast<int>(c.type);
    }
}

// --- the event-driven readers -------------------------------------------------------------------

TEST(ActionSettingsCommentReader, MembersAndFallbacks)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool accepted;
        bool skip;
        std::vector<std::pair<std::string, int>> variations;
    };
    const std::string head = R"({"class":"ActionTaskCommentSettings","version":2,)";
    const Case cases[] = {
        {"indented, members in another order",
         "{\n  \"variations\" : [ {\"weight\" : 3, \"text\" : \"Nice\"} ],\n  \"version\" : 2,\n"
         "  \"skipCommentedPosts\" : 1,\n  \"class\" : \"ActionTaskCommentSettings\"\n}",
         true,
         true,
         {{"Nice", 3}}},
        {"weight absent, negative, letters, fraction",
         head + R"("variations":[{"text":"a"},{"text":"b","weight":-5},{"text":"c","weight":"x"},)"
                R"({"text":"d","weight":2.5},{"text":"e","weight":"+7"}]})",
         true,
         false,
         {{"a", 100}, {"b", 0}, {"c", 0}, {"d", 0}, {"e", 7}}},
        {"empty or missing text dropped, repeats kept",
         head + R"("variations":[{"text":""},{"weight":4},{"text":"x","weight":1},{"text":"x","weight":1}]})",
         true,
         false,
         {{"x", 1}, {"x", 1}}},
        {"scalars and nested objects in variations give nothing",
         head + R"("variations":["plain",7,{"text":"ok","more":{"text":"inner"}}]})",
         true,
         false,
         {{"ok", 100}}},
        {"a single object as the value",
         head + R"("variations":{"text":"one","weight":2}})",
         true,
         false,
         {{"one", 2}}},
        {"member names in any case",
         R"({"CLASS":"actionTaskCommentSettings","VERSION":"2","SkipCommentedPosts":"TRUE"})",
         true,
         true,
         {}},
        {"skip as true", head + R"("skipCommentedPosts":true})", true, true, {}},
        {"skip as 2", head + R"("skipCommentedPosts":2})", true, false, {}},
        {"skip as null", head + R"("skipCommentedPosts":null})", true, false, {}},
        {"skip as a word", head + R"("skipCommentedPosts":"yes"})", true, false, {}},
        {"repeated member: the last wins",
         head + R"("skipCommentedPosts":1,"skipCommentedPosts":0})",
         true,
         false,
         {}},
        {"version 1", R"({"class":"ActionTaskCommentSettings","version":1})", false, false, {}},
        {"version 3", R"({"class":"ActionTaskCommentSettings","version":3})", false, false, {}},
        {"no version", R"({"class":"ActionTaskCommentSettings"})", false, false, {}},
        {"version not a number keeps 1",
         R"({"class":"ActionTaskCommentSettings","version":"two"})",
         false,
         false,
         {}},
        {"another class", R"({"class":"ActionTaskLikeSettings","version":2})", false, false, {}},
        {"not tokenisable", R"({"class":"ActionTaskCommentSettings","version":2)", false, false, {}},
        {"empty", "", false, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        boost::shared_ptr<ActionTaskCommentSettings> settings;
        ASSERT_NO_THROW(settings = ActionTaskCommentSettings::create(c.text));
        ASSERT_EQ(static_cast<bool>(settings), c.accepted);
        if (!settings)
            continue;
        EXPECT_EQ(settings->skipCommented(), c.skip);
        EXPECT_EQ(variations(settings), c.variations);
    }
}

TEST(ActionSettingsInteractReader, MembersAndFallbacks)
{
    struct Case
    {
        const char* name;
        std::string text;
        bool accepted;
        int count;
        int type;
        bool nested;
    };
    const std::string head = R"({"class":"ActionTaskInteractUserSettings","version":3,)";
    const Case cases[] = {
        {"nested empty object", head + R"("commentSettings":{}})", true, 1, 0, false},
        {"nested of version 3",
         head + R"("commentSettings":{"class":"ActionTaskCommentSettings","version":3}})", true, 1, 0, false},
        {"nested null", head + R"("commentSettings":null})", true, 1, 0, false},
        {"count as letters", head + R"("lastPhotosCount":"many"})", true, 1, 0, false},
        {"count 0", head + R"("lastPhotosCount":0})", true, 0, 0, false},
        {"count -4", head + R"("lastPhotosCount":-4})", true, -4, 0, false},
        {"type 7", head + R"("actionType":7})", true, 1, 7, false},
        {"type as letters", head + R"("actionType":1,"actionType":"like"})", true, 1, 0, false},
        {"nested class and version do not touch the outer ones",
         R"({"class":"ActionTaskInteractUserSettings","version":2,"commentSettings":{"class":"ActionTaskCommentSettings","version":2,"skipCommentedPosts":1}})",
         true, 1, 0, true},
        {"version 1", R"({"class":"ActionTaskInteractUserSettings","version":1})", false, 0, 0, false},
        {"version 4", R"({"class":"ActionTaskInteractUserSettings","version":4})", false, 0, 0, false},
        {"no version", R"({"class":"ActionTaskInteractUserSettings"})", false, 0, 0, false},
        {"garbage", "}{", false, 0, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        boost::shared_ptr<ActionTaskInteractUserSettings> settings;
        ASSERT_NO_THROW(settings = ActionTaskInteractUserSettings::create(c.text));
        ASSERT_EQ(static_cast<bool>(settings), c.accepted);
        if (!settings)
            continue;
        EXPECT_EQ(settings->lastPhotosCount(), c.count);
        EXPECT_EQ(static_cast<int>(settings->actionType()), c.type);
        EXPECT_EQ(static_cast<bool>(settings->commentSettings()), c.nested);
    }
}

// --- the library readers and the dispatch ------------------------------------------------------

std::string errorOf(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const nlohmann::json::exception& e)
    {
        return std::to_string(e.id) + " " + e.what();
    }
    return "none";
}

TEST(ActionSettingsLikeReader, VersionsTypesAndErrors)
{
    struct Case
    {
        const char* text;
        int actionType;    // -100: null
        const char* error; // the start of the library's error, or "none"
    };
    const Case cases[] = {
        {R"({"class":"ActionTaskLikeSettings","version":3,"actionType":5})", 5, "none"},
        {R"({"class":"ActionTaskLikeSettings","version":3})", -1, "none"},
        {R"({"class":"actiontasklikesettings","version":3,"actionType":0})", 0, "none"},
        {R"({"class":"ActionTaskLikeSettings","version":3.7,"actionType":1})", 1, "none"},
        {R"({"class":"ActionTaskLikeSettings","version":3,"ActionType":1})", -1, "none"},
        {R"({"class":"ActionTaskLikeSettings","version":true})", -100, "none"},
        {R"({"class":"ActionTaskLikeSettings","version":2})", -100, "none"},
        {R"({"class":"ActionTaskLikeSettings"})", -100, "none"},
        {R"({"class":"ActionTaskLikeSettings","version":"3"})", -100,
         "302 [json.exception.type_error.302] type must be number, but is string"},
        {R"({"class":"ActionTaskLikeSettings","version":3,"actionType":[]})", -100,
         "302 [json.exception.type_error.302] type must be number, but is array"},
        {R"({"class":"ActionTaskLikeSettings","version":3,"actionType":null})", -100,
         "302 [json.exception.type_error.302] type must be number, but is null"},
        {R"({"class":"ActionTaskLikeSettings","version":{}})", -100,
         "302 [json.exception.type_error.302] type must be number, but is object"},
        {R"({"class":7,"version":3})", -100,
         "302 [json.exception.type_error.302] type must be string, but is number"},
        {"[]", -100, "306 [json.exception.type_error.306] cannot use value() with array"},
        {"not json", -100, "101 "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        boost::shared_ptr<ActionTaskLikeSettings> settings;
        const std::string error =
            errorOf([&] { settings = ActionTaskLikeSettings::create(std::string(c.text)); });
        EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error);
        if (std::string(c.error) != "none")
            continue;
        EXPECT_EQ(settings ? static_cast<int>(settings->actionType()) : -100, c.actionType);
    }
    EXPECT_FALSE(
        ActionTaskRelationshipSettings::create(R"({"class":"ActionTaskRelationshipSettings","version":3})"));
    EXPECT_TRUE(
        ActionTaskRelationshipSettings::create(R"({"class":"ActionTaskRelationshipSettings","version":2})"));
}

TEST(ActionSettingsDispatch, ExactClassAndEscapingErrors)
{
    struct Case
    {
        const char* text;
        const char* kind; // className of the result, "" for null
        const char* error;
    };
    const Case cases[] = {
        {"{}", "", "none"},
        {R"({"class":"Unknown","version":2})", "", "none"},
        {R"({"class":"actiontasklikesettings","version":3})", "", "none"},
        {R"({"class":"ActionTaskCommentSettings","version":1})", "", "none"},
        {R"({"class":"ActionTaskCommentSettings","version":"2"})", "ActionTaskCommentSettings", "none"},
        {R"({"class":"ActionTaskInteractUserSettings","version":2})", "ActionTaskInteractUserSettings",
         "none"},
        {R"({"class":"ActionTaskLikeSettings","version":3})", "ActionTaskLikeSettings", "none"},
        {R"({"class":"ActionTaskRelationshipSettings","version":2})", "ActionTaskRelationshipSettings",
         "none"},
        {R"({"class":"ActionTaskLikeSettings","version":"3"})", "", "302 "},
        {R"({"class":["ActionTaskLikeSettings"]})", "", "302 "},
        {"[]", "", "306 [json.exception.type_error.306] cannot use value() with array"},
        {"\"text\"", "", "306 [json.exception.type_error.306] cannot use value() with string"},
        {"7", "", "306 [json.exception.type_error.306] cannot use value() with number"},
        {"true", "", "306 [json.exception.type_error.306] cannot use value() with boolean"},
        {"null", "", "306 [json.exception.type_error.306] cannot use value() with null"},
        {"", "", "101 "},
        {R"({"class":)", "", "101 "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        boost::shared_ptr<ActionTaskSettings> settings;
        const std::string error =
            errorOf([&] { settings = ActionTaskSettings::create(std::string(c.text)); });
        EXPECT_EQ(error.substr(0, std::strlen(c.error)), c.error);
        EXPECT_EQ(settings ? settings->className() : "", c.kind);
    }
}

TEST(ActionSettingsDispatch, ConversionThroughTextOnlyToTheOwnKind)
{
    const boost::shared_ptr<ActionTaskSettings> all[] = {
        ActionTaskSettings::create(InstagramActionType::Like),
        ActionTaskSettings::create(InstagramActionType::Follow),
        ActionTaskSettings::create(InstagramActionType::Comment),
        ActionTaskSettings::create(InstagramActionType::InteractByLike)};
    for (const auto& settings : all)
    {
        SCOPED_TRACE(settings->className());
        const std::string text = settings->serialize();
        const std::string kind = settings->className();
        EXPECT_EQ(static_cast<bool>(ActionTaskCommentSettings::create(text)),
                  kind == "ActionTaskCommentSettings");
        EXPECT_EQ(static_cast<bool>(ActionTaskInteractUserSettings::create(text)),
                  kind == "ActionTaskInteractUserSettings");
        EXPECT_EQ(static_cast<bool>(ActionTaskLikeSettings::create(text)), kind == "ActionTaskLikeSettings");
        EXPECT_EQ(static_cast<bool>(ActionTaskRelationshipSettings::create(text)),
                  kind == "ActionTaskRelationshipSettings");
    }
}

// --- round trips of generated settings ---------------------------------------------------------

std::string randomText(std::mt19937& random)
{
    static const char* const pieces[] = {
        "a", "Z", " ", "\"", "\\",   "\n", "\t", "\x01", "\xC3\xB6", "\xF0\x9F\x98\x80",
        "{", "]", ",", ":",  "null", "1"};
    std::string text;
    const int n = static_cast<int>(random() % 6);
    for (int i = 0; i < n; ++i)
        text += pieces[random() % (sizeof pieces / sizeof *pieces)];
    return text;
}

boost::shared_ptr<ActionTaskCommentSettings> randomComments(std::mt19937& random)
{
    const auto settings = ActionTaskCommentSettings::create();
    settings->skipCommented(random() % 2 == 0);
    const int n = static_cast<int>(random() % 4);
    for (int i = 0; i < n; ++i)
    {
        std::string text = randomText(random);
        if (text.empty())
            text = "x"; // an empty text is dropped on reading
        settings->add({text, static_cast<int>(random() % 1000)});
    }
    return settings;
}

TEST(ActionSettingsRoundTrip, GeneratedSettingsReadBackEqual)
{
    std::mt19937 random(55);
    for (int round = 0; round < 300; ++round)
    {
        std::vector<boost::shared_ptr<ActionTaskSettings>> made;
        made.push_back(randomComments(random));
        const auto interact = ActionTaskInteractUserSettings::create();
        interact->lastPhotosCount(static_cast<int>(random() % 2000) - 1000);
        interact->actionType(static_cast<InteractActionType>(random() % 5));
        if (random() % 2)
            interact->commentSettings(randomComments(random));
        made.push_back(interact);
        const auto like = ActionTaskLikeSettings::create();
        like->actionType(static_cast<LikeActionType>(static_cast<int>(random() % 7) - 2));
        made.push_back(like);
        const auto relationship = ActionTaskRelationshipSettings::create();
        relationship->actionType(static_cast<RelationshipActionType>(static_cast<int>(random() % 9) - 2));
        made.push_back(relationship);
        for (const auto& settings : made)
        {
            const std::string text = settings->serialize();
            const boost::shared_ptr<ActionTaskSettings> back = ActionTaskSettings::create(text);
            ASSERT_TRUE(back) << text;
            EXPECT_EQ(back->className(), settings->className());
            EXPECT_EQ(back->serialize(), text);
        }
    }
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
