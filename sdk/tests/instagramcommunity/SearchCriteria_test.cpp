// Search criteria documents: which kind a document names, what each kind
// reads from it or why it refuses it, the text each kind writes, the two
// older document versions, and write-read round trips of generated criteria.

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ICActionTaskSettings.h>
#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>
#include <velquor/instagramcommunity/services/search/SearchSettigns.h>
#include <velquor/instagramcommunity/services/search/SearchTaskSettings.h>

using namespace velquor::instagramcommunity;
using std::chrono::system_clock;

namespace
{

// "kind <n>", "null", or the exception's text.
std::string outcome(const std::string& text)
{
    // A null result is an outcome of its own, so a document that names no kind can be told apart
    // from one that is refused with an exception.
    try
    {
        const auto settings = SearchTaskSettings::create(text);
        // The kind is printed as the number type() returns, so the tables below pin those numbers:
        // 1 for posts, 2 for users, 3 for checking one user.
        return settings ? "kind " + std::to_string(settings->type()) : "null";
    }
    catch (const std::exception& e)
    {
        // The whole message is returned, so rows that expect a library error also pin the JSON
        // library's wording and must follow it if that wording changes.
        return e.what();
    }
}

// Seconds count from the clock's epoch, so at(0) equals a default-constructed time point, which
// the settings treat as no date.
system_clock::time_point at(std::int64_t seconds)
{
    // The seconds are converted to the clock's own unit. On a clock that counts nanoseconds in 64
    // bits the limit is about 9223372036 seconds. The largest generated date in the last test,
    // 1000000000 + 4294967295 * 3 / 2 = 7442450942, stays below it.
    return system_clock::time_point(std::chrono::seconds(seconds));
}

// Reads a document through the common entry point and casts to the kind the caller expects. The
// result is null both when no kind was found and when another kind was chosen, so callers assert
// on it before using it.
template <class Kind> boost::shared_ptr<Kind> read(const std::string& text)
{
    // An exception from create is not caught here; it leaves the helper and fails the calling
    // test.
    const auto settings = boost::dynamic_pointer_cast<Kind>(SearchTaskSettings::create(text));
    // A fatal ASSERT needs a function returning void, so this one records the failure with the
    // text and still returns the null pointer.
    EXPECT_TRUE(settings) << text;
    return settings;
}

} // namespace

// Stored texts are read at every start: one nested too deep must be a parse
// error like any other broken row, never a stack overflow.
TEST(SearchCriteriaDeepNesting, TextsDeeperThanTheBoundAreParseErrors)
{
    // Class and version are valid and "x" is an unknown key, which is ignored, so the nesting
    // depth is the one thing that can make this text fail.
    const auto document = [](int levels)
    {
        return R"({"class":"SearchTaskPostSettings","version":5,"x":)" +
               std::string(std::size_t(levels), '[') + std::string(std::size_t(levels), ']') + "}";
    };
    // The document's object is one level of the bound of 512.
    EXPECT_EQ(outcome(document(511)), "kind 1");
    // With the object around them, 512 arrays make 513 levels, the first depth past the bound. The
    // second value is deep enough to strain a reader that recurses without a limit.
    for (const int levels : {512, 100000})
    {
        SCOPED_TRACE(levels);
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test: 0 on a match, npos otherwise. The rest of the message depends on the depth and is
        // not compared.
        EXPECT_EQ(outcome(document(levels)).rfind("[json.exception.parse_error.101]", 0), 0u);
        // The action settings go through the same check. No object surrounds the brackets here, so
        // one more is added to reach the same depth, 513 for the first value. They are left open,
        // so the input is incomplete JSON as well.
        EXPECT_THROW(ActionTaskSettings::create(std::string(std::size_t(levels) + 1, '[')),
                     nlohmann::json::parse_error);
    }
}

// Rows go from accepted documents, through refusals by the kinds, to errors in the JSON itself and
// in its values. Two rows carry a type and a class that disagree; both reach the check-user kind,
// which accepts one and refuses the other. In the last row the error column 48 is the position of
// the stray x.
TEST(SearchCriteria, DocumentsNameTheirKindOrTheExactFault)
{
    // The number rows separate cutting from overflow: 5.9 is read as version 5, while -1.5 is
    // refused for an unsigned count. The time 9300000000 fits a 64-bit integer but exceeds the
    // 9223372036 seconds that a nanosecond clock can hold.
    const struct
    {
        const char* document;
        // Compared with a std::string, so the characters are matched and not the pointers. The
        // match is exact, including letter case and punctuation.
        const char* outcome;
    } cases[] = {
        {R"({"class":"SearchTaskPostSettings","version":5})", "kind 1"},
        {R"({"class":"SearchTaskUsersSettings","version":4})", "kind 2"},
        {R"({"class":"SearchTaskCheckUserSettings","version":4})", "kind 3"},
        {R"( {"type":"Photos","version":2} )", "kind 1"},
        {R"({"type":"USERS","version":2})", "kind 2"},
        {R"({"type":"CheckUser","class":"SearchTaskPostSettings","version":1})", "kind 3"},
        {"{}", "null"},
        {R"({"type":"hashtags","version":2})", "null"},
        // Chosen by a class name in any case, refused by the kind itself.
        {R"({"class":"searchtaskuserssettings","version":6})", "SearchTaskUsersSettings: invalid class"},
        {R"({"class":"searchtaskpostsettings","version":5})", "SearchTaskPostSettings: invalid class"},
        {R"({"class":"SearchTaskPostSettings","version":3})", "SearchTaskPostSetting: invalid search type"},
        {R"({"class":"SearchTaskUsersSettings","version":0})",
         "SearchTaskUsersSettings: invalid search type"},
        {R"({"class":"SearchTaskCheckUserSettings","version":5})",
         "SearchTaskCheckUserSettings: invalid search type"},
        {R"({"class":"SearchTaskCheckUserSettings","type":"users","version":1})",
         "SearchTaskCheckUserSettings: invalid search type"},
        // The JSON library's own errors.
        {"", "[json.exception.parse_error.101] parse error at line 1, column 1: syntax error while parsing "
             "value - "
             "unexpected end of input; expected '[', '{', or a literal"},
        {"[1,2]", "[json.exception.type_error.306] cannot use value() with array"},
        {"7", "[json.exception.type_error.306] cannot use value() with number"},
        {"null", "[json.exception.type_error.306] cannot use value() with null"},
        {R"({"class":5})", "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"class":"SearchTaskPostSettings"})",
         "[json.exception.out_of_range.403] key 'version' not found"},
        {R"({"class":"SearchTaskPostSettings","version":"5"})",
         "[json.exception.type_error.302] type must be number, but is string"},
        {R"({"class":"SearchTaskPostSettings","version":5,"title":3})",
         "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"class":"SearchTaskPostSettings","version":5,"checkActivity":"yes"})",
         "[json.exception.type_error.302] type must be boolean, but is string"},
        {R"({"class":"SearchTaskPostSettings","version":5,"date":true})",
         "[json.exception.type_error.302] type must be number, but is boolean"},
        {R"({"class":"SearchTaskPostSettings","version":5,"hashtags":{"values":[]}})",
         "[json.exception.out_of_range.403] key 'operator' not found"},
        {R"({"class":"SearchTaskPostSettings","version":5,"hashtags":{"operator":"or","values":[]}})",
         "Invalid operator: or"},
        {R"({"class":"SearchTaskPostSettings","version":5,"locations":{"operator":"union","values":[5]}})",
         "[json.exception.invalid_iterator.207] cannot use key() for non-object iterators"},
        {R"({"class":"SearchTaskPostSettings","version":5,"leaveLanguages":[1]})",
         "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"class":"SearchTaskUsersSettings","version":6,"commentStartTime":"now"})",
         "[json.exception.type_error.302] type must be number, but is string"},
        {R"({"type":"photos","version":2,"hashtagOperator":"or"})", "Invalid search json: searchOperator"},
        // A fraction is cut as the library cuts it, but one outside the
        // integer's range is refused (the library's cast is undefined there);
        // so is a time the clock cannot hold.
        {R"({"class":"SearchTaskPostSettings","version":5.9})", "kind 1"},
        {R"({"type":"USERS","version":2e42})",
         "[json.exception.out_of_range.406] number overflow reading 2e+42"},
        {R"({"class":"SearchTaskPostSettings","version":5,"minLikesCount":-1.5})",
         "[json.exception.out_of_range.406] number overflow reading -1.5"},
        {R"({"class":"SearchTaskUsersSettings","version":6,"commentStartTime":1e19})",
         "[json.exception.out_of_range.406] number overflow reading 1e+19"},
        {R"({"class":"SearchTaskUsersSettings","version":6,"commentStartTime":9300000000})",
         "[json.exception.out_of_range.406] number overflow reading 9300000000"},
        {R"({"class":"SearchTaskPostSettings","version":5} x)",
         "[json.exception.parse_error.101] parse error at line 1, column 48: syntax error while parsing "
         "value - "
         "invalid literal; last read: '5} x'; expected end of input"},
    };
    // A failed row does not stop the loop, and its document is printed, because all rows share
    // this one assertion.
    for (const auto& c : cases)
        EXPECT_EQ(c.outcome, outcome(c.document)) << c.document;
}

// The library keeps object keys sorted, so the expected texts are alphabetical whatever order the
// writer uses. Unset dates, limits, counts and lists do not appear at all, while false flags and
// empty texts do.
TEST(SearchCriteria, DefaultsWriteTheirExactText)
{
    EXPECT_EQ(
        R"({"checkActivity":false,"class":"SearchTaskPostSettings","classificate":false,"description":"",)"
        R"("fullDescription":"","title":"","version":5})",
        SearchTaskPostSettingsSetter::create()->serialize());
    // Users differ from posts in more than the class: they also write a type and
    // skipRefreshElements, and carry version 6 instead of 5.
    EXPECT_EQ(
        R"({"checkActivity":false,"class":"SearchTaskUsersSettings","classificate":false,"description":"",)"
        R"("fullDescription":"","skipRefreshElements":false,"title":"","type":"users","version":6})",
        SearchTaskUsersSettingsSetter::create()->serialize());
    // This kind writes just its class, user name and version, so values such as the result limit
    // have to come from the kind itself and not from the document.
    const auto check = SearchTaskCheckUserSettingsSetter::create();
    check->username("mira");
    EXPECT_EQ(R"({"class":"SearchTaskCheckUserSettings","username":"mira","version":4})", check->serialize());
    // The limit is 1 although nothing set it and the text above does not mention it.
    EXPECT_EQ(1, check->maxResultCount());
    EXPECT_TRUE(check->metadata().is_null());
}

TEST(SearchCriteria, PostDocumentsReadIntoGetters)
{
    // Version 4 is accepted as well as the current 5. The document mixes ordinary values with odd
    // ones that are converted instead of refused: a negative count, a boolean count, a lone string
    // where a list is expected and a null place.
    const auto post = read<SearchTaskPostSettings>(
        R"({"class":"SearchTaskPostSettings","version":4,"title":"Sea","username":"olga",)"
        R"("classificate":false,"classificators":["gender"],"maxResultCount":40,"date":1600000000,)"
        R"("hashtags":{"operator":"intersection","values":["#sea","sun"]},)"
        R"("locations":{"operator":"union","values":[{"id":"7","text":"Pier","x":1},null]},)"
        R"("minFollowersCount":-1,"maxFollowsCount":9,"maxLikesCount":true,"leaveGender":2,)"
        R"("leaveLanguages":"en","metadata":{"k":[1]},"unknown":{}})");
    ASSERT_TRUE(post);
    EXPECT_EQ("Sea", post->title());
    EXPECT_EQ("olga", post->username());
    // Keys are applied in sorted order and the later one wins: "classificate" sets false, then the
    // non-empty list sets true.
    EXPECT_TRUE(post->classificate()); // "classificators" sorts after "classificate"
    EXPECT_EQ(40, post->maxResultCount());
    EXPECT_EQ(at(1600000000), post->date());
    // Reading keeps the leading hash. Only addHashtag strips it, so a stored "#sea" and an added
    // "#sea" give different lists.
    EXPECT_EQ((std::vector<std::string>{"#sea", "sun"}), post->hashtags());
    EXPECT_EQ(SearchTaskPostSettings::Operator::Intersection, post->hashtagOperator());
    // Unknown members of a place are ignored and a null entry becomes a place with empty fields. A
    // number in the same position is an error, as the table above shows.
    EXPECT_EQ((std::vector<LocationStruct>{{"7", "Pier"}, {"", ""}}), post->locations());
    // An integer of -1 wraps to the 32-bit unsigned value 4294967296 - 1 = 4294967295, unlike the
    // fraction -1.5, which is refused.
    EXPECT_EQ(4294967295u, post->minFollowersCount().value());
    EXPECT_EQ(9u, post->maxFollowsCount().value());
    EXPECT_EQ(1u, post->maxLikesCount().value());
    // A count missing from the document stays unset, which is different from a count of zero.
    EXPECT_FALSE(post->minCommentsCount());
    EXPECT_EQ(Gender::second, post->leaveGender().value());
    // A single string is accepted in place of a list and becomes its one element.
    EXPECT_EQ(std::vector<std::string>{"en"}, post->leaveLanguages());
    EXPECT_EQ(nlohmann::json::parse(R"({"k":[1]})"), post->metadata());

    // Places are read only under an operator.
    const auto noOperator = read<SearchTaskPostSettings>(
        R"({"class":"SearchTaskPostSettings","version":5,"locations":{"operator":null,"values":[{"id":"1"},{"id":"2"}]}})");
    ASSERT_TRUE(noOperator);
    // A null operator counts as no operator, so both places are skipped even though they are well
    // formed.
    EXPECT_TRUE(noOperator->locations().empty());
    // The getter still returns a usable operator, the default, when the document gave none.
    EXPECT_EQ(SearchTaskPostSettings::Operator::Union, noOperator->locationOperator());
}

TEST(SearchCriteria, SettersAndWritingRules)
{
    // Setters clean and filter what they are given, while reading takes stored values more
    // literally; the checks below hold the two apart.
    const auto post = SearchTaskPostSettingsSetter::create();
    post->addHashtag("#sea \n");
    post->addHashtag("# #");
    post->addHashtag("a#b");
    // Hashes and white space are stripped from the ends only, so the one inside "a#b" stays. A tag
    // that consists of nothing else still takes a place in the list.
    EXPECT_EQ((std::vector<std::string>{"sea", "", "a#b"}), post->hashtags());
    // One below the largest 32-bit int is still an ordinary limit and has to be written; only
    // kNoLimit is left out.
    post->maxResultCount(2147483646);
    // The epoch stands for no date, so the writer omits it.
    post->date(at(0));
    nlohmann::json written;
    post->toJson(written);
    EXPECT_EQ(2147483646, written["maxResultCount"]);
    EXPECT_FALSE(written.contains("date"));
    // Dates after 2038 keep their seconds.
    post->date(at(4102444800));
    post->maxResultCount(SearchTaskSettings::kNoLimit);
    // The same object is written again on purpose: maxResultCount from the first call has to be
    // gone afterwards, so toJson must not leave old keys behind.
    post->toJson(written);
    EXPECT_EQ(4102444800, written["date"]);
    EXPECT_FALSE(written.contains("maxResultCount"));
    // Reads back through the kind's own create, so the late date is checked in both directions.
    EXPECT_EQ(at(4102444800), SearchTaskPostSettings::create(post->serialize())->date());

    const auto users = SearchTaskUsersSettingsSetter::create();
    users->addUserName("");
    users->addLeaveLanguages("");
    EXPECT_TRUE(users->userNames().empty());
    EXPECT_TRUE(users->leaveLanguages().empty());
    // Zero is a real bound for a count and a real limit for results. Both have to be written, and
    // must not be mistaken for unset values.
    users->minFollowersCount(0);
    users->maxResultCount(0);
    users->commentStartTime(at(1500000000));
    users->commentEndTime(at(2500000000));
    // Null and empty containers count as no metadata and are omitted. Scalars are kept even when
    // they would test as false, so the writer must not decide by truthiness.
    for (const auto& [metadata, kept] :
         std::vector<std::pair<nlohmann::json, bool>>{{nullptr, false},
                                                      {nlohmann::json::object(), false},
                                                      {nlohmann::json::array(), false},
                                                      {"", true},
                                                      {0, true},
                                                      {false, true}})
    {
        users->metadata(metadata);
        // Writing into the same object each round also checks that a metadata key from an earlier
        // round does not survive.
        users->toJson(written);
        EXPECT_EQ(kept, written.contains("metadata")) << metadata.dump();
    }
    // These read the object left by the last round of the loop; the metadata changes did not touch
    // the other fields.
    EXPECT_EQ(0, written["minFollowersCount"]);
    EXPECT_EQ(0, written["maxResultCount"]);
    EXPECT_EQ(1500000000, written["commentStartTime"]);
    EXPECT_EQ(2500000000, written["commentEndTime"]);
    const auto back = SearchTaskUsersSettings::create(users->serialize());
    // This time lies past 2038, so it would not survive a signed 32-bit count of seconds.
    EXPECT_EQ(at(2500000000), back->commentEndTime().value());
    EXPECT_EQ(0u, back->minFollowersCount().value());

    const auto current = read<SearchTaskUsersSettings>(
        R"({"class":"SearchTaskUsersSettings","version":5,"userNames":["a","","b"],"classificate":true,)"
        R"("classificators":[]})");
    ASSERT_TRUE(current);
    // Reading keeps all three entries as they stand, without the filter that addUserName applies.
    EXPECT_EQ((std::vector<std::string>{"a", "", "b"}), current->userNames());
    // The sorted key order again: "classificate" sets true, then the empty "classificators" list
    // turns it off.
    EXPECT_FALSE(current->classificate());
    EXPECT_EQ(SearchTaskSettings::kNoLimit, current->maxResultCount());
    // Operator names in current documents are matched with their case: "union" is accepted,
    // "Union" is not. The version 2 reader below does accept "INTERSECTION".
    EXPECT_THROW(parseSearchPostSettingsOperator("Union"), std::invalid_argument);
}

TEST(SearchCriteria, OlderDocumentsOfBothVersions)
{
    // Version 1: one of each.
    SearchSettigns v1 = parseSearchSettignsVer1(
        R"({"TYPE":"PHOTOS","hashtag":"##sea","username":"olga","location":"77","humanReadableLocation":"Pier",)"
        R"("checkActivity":"TRUE","date":4102444800,"maxResultCount":"many","readableQuery":"q"})");
    // Both the key "TYPE" and its value are in capitals and are still recognised.
    EXPECT_EQ(1, v1.type);
    EXPECT_EQ("sea", v1.hashtag);
    // The single values of version 1 are also placed in the list fields, so later code can use the
    // lists for either version.
    EXPECT_EQ(std::vector<std::string>{"sea"}, v1.hashtags);
    EXPECT_EQ(std::vector<std::string>{"olga"}, v1.userNames);
    EXPECT_EQ("77", v1.location);
    // The id and the readable name come from two separate keys and are joined into one place.
    EXPECT_EQ((std::vector<LocationStruct>{{"77", "Pier"}}), v1.locations);
    EXPECT_TRUE(v1.checkActivity);
    EXPECT_EQ(4102444800, v1.date);
    // A limit that is not a number falls back to no limit instead of raising an error.
    EXPECT_EQ(SearchTaskSettings::kNoLimit, v1.maxResultCount);
    // The lone hash is stripped but its entry stays, whereas version 2 drops such a tag from its
    // list.
    EXPECT_EQ(std::vector<std::string>{""}, parseSearchSettignsVer1(R"({"hashtag":"#"})").hashtags);

    // Version 2: lists.
    SearchSettigns v2 = parseSearchSettigns(
        R"({"version":2,"type":"users","hashtags":["#sea","#","sun"],"hashtagOperator":"INTERSECTION",)"
        R"("userNames":[" ,olga; ",",;",""],"locations":[{"id":"7","text":"Pier"},{"text":"none"}],)"
        R"("classificators":["gender",""],"checkActivity":1,"maxResultCount":12})");
    EXPECT_EQ(2, v2.type);
    // "#" is dropped here, leaving two of the three tags.
    EXPECT_EQ((std::vector<std::string>{"sea", "sun"}), v2.hashtags);
    // The single fields mirror the first list entry, the reverse of what version 1 does.
    EXPECT_EQ("sea", v2.hashtag);
    EXPECT_EQ(SearchOperator::Intersection, v2.hashtagOperator);
    // Blanks, commas and semicolons are trimmed from the ends of a name. The three entries give
    // two names.
    EXPECT_EQ((std::vector<std::string>{"olga", ""}), v2.userNames);
    EXPECT_EQ("olga", v2.username);
    // The second place has a text but no id and is dropped, so each remaining place can be
    // searched by id.
    EXPECT_EQ((std::vector<LocationStruct>{{"7", "Pier"}}), v2.locations);
    EXPECT_EQ("7", v2.location);
    EXPECT_EQ(std::vector<std::string>{"gender"}, v2.classificators);
    // The number 1 is not taken as true, although version 1 accepts the text "TRUE".
    EXPECT_FALSE(v2.checkActivity);
    EXPECT_EQ(12, v2.maxResultCount);

    // The version picks the reader; unknown versions give the default record.
    EXPECT_EQ(1, parseSearchSettigns(R"({"version":"x","type":"photos"})").type);
    // An unreadable version and an unknown one differ: "x" above still gets its type read as 1,
    // while 3 leaves the type at 0.
    EXPECT_EQ(0, parseSearchSettigns(R"({"version":3,"type":"photos"})").type);

    // Through the kinds.
    const auto users = read<SearchTaskUsersSettings>(
        R"({"version":2,"type":"users","userNames":[" ,olga; ",",;"],"readableQuery":"q","classificators":["g"]})");
    ASSERT_TRUE(users);
    // The entry made only of separators adds no name once the record has become user settings.
    EXPECT_EQ(std::vector<std::string>{"olga"}, users->userNames());
    // The older readable query becomes the title, and a non-empty classificator list switches
    // classification on.
    EXPECT_EQ("q", users->title());
    EXPECT_TRUE(users->classificate());
    const auto check = read<SearchTaskCheckUserSettings>(
        R"({"version":2,"type":"CheckUser","userNames":["mira","ben"],"maxResultCount":9,"title":"t"})");
    ASSERT_TRUE(check);
    // This kind holds one user, so the first name of the list is taken. The limit of 9 and the
    // title in the document have no effect.
    EXPECT_EQ("mira", check->username());
    EXPECT_EQ(1, check->maxResultCount());
    EXPECT_EQ("", check->title());
    const auto post = read<SearchTaskPostSettings>(
        R"({"version":null,"type":"photos","hashtag":"# sea ","location":"77","humanReadableLocation":"Pier"})");
    ASSERT_TRUE(post);
    // A null version is read in the version 1 form: the single hashtag and location arrive as
    // lists of one.
    EXPECT_EQ(std::vector<std::string>{"sea"}, post->hashtags());
    EXPECT_EQ((std::vector<LocationStruct>{{"77", "Pier"}}), post->locations());
}

TEST(SearchCriteria, GeneratedCriteriaSurviveWritingAndReading)
{
    // The fixed seed makes the sequence the same on each run, so a failing round can be repeated.
    // Adding or removing a draw changes the values of all later ones.
    std::mt19937 random(47);
    // Gives 0 to n - 1; n must be positive, since zero would divide by zero.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const auto word = [&]
    {
        // The words cover what writing could damage: quotes that need escaping, a leading hash, an
        // inner space and bytes beyond ASCII. The pick(7) below must match the number of entries.
        static const char* const words[] = {"", "sea", "Äpfel", "a\"b", "#tag", "x y", "\xF0\x9F\x90\xB1"};
        return std::string(words[pick(7)]);
    };
    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE(round);
        const auto post = SearchTaskPostSettingsSetter::create();
        post->title(word());
        post->username(word());
        post->checkActivity(pick(2));
        post->classificate(pick(2));
        // One round in three has no limit. The others range from -10 to 989, so negative limits
        // have to survive the round trip too.
        post->maxResultCount(pick(3) == 0 ? SearchTaskSettings::kNoLimit : pick(1000) - 10);
        // Past 2038, within the clock's range (about the year 2262).
        post->date(at(pick(2) ? 0 : 1000000000 + static_cast<std::int64_t>(random()) * 3 / 2));
        // The count is drawn once, before the loop, giving none, one or two tags; the same pattern
        // fills the other lists.
        for (int i = pick(3); i > 0; --i)
            post->addHashtag(word());
        post->hashtagOperator(pick(2) ? SearchTaskPostSettings::Operator::Union
                                      : SearchTaskPostSettings::Operator::Intersection);
        for (int i = pick(3); i > 0; --i)
            post->addLocation({std::to_string(pick(100000)), word()});
        // The raw 32-bit draw is used, so about half of these counts exceed a signed int.
        if (pick(2))
            post->minLikesCount(random());
        if (pick(2))
            post->maxFollowsCount(random());
        if (pick(2))
            post->setLeaveGender(pick(2) ? Gender::first : Gender::second);
        for (int i = pick(3); i > 0; --i)
            post->addLeaveLanguages(word());
        // A non-empty object, because an empty one would be left out of the text.
        if (pick(2))
            post->metadata({{"n", pick(10)}, {"w", word()}});
        const std::string postText = post->serialize();
        // The texts are compared, not the getters. Equality shows that reading restores what was
        // written; fields omitted on purpose, such as a date at the epoch, are checked in the
        // tests above.
        EXPECT_EQ(postText, SearchTaskSettings::create(postText)->serialize());

        const auto users = SearchTaskUsersSettingsSetter::create();
        users->followersOf(word());
        users->likersOfPost(word());
        users->bio(word());
        for (int i = pick(4); i > 0; --i)
            users->addUserName(word());
        if (pick(2))
            users->maxFollowersCount(random());
        users->skipRefreshElements(pick(2));
        // The cast comes before the doubling, so the product is formed in 64 bits. Its largest
        // value, 8589934590, is still within a nanosecond clock's range.
        if (pick(2))
            users->commentStartTime(at(static_cast<std::int64_t>(random()) * 2));
        const std::string usersText = users->serialize();
        EXPECT_EQ(usersText, SearchTaskSettings::create(usersText)->serialize());

        const auto check = SearchTaskCheckUserSettingsSetter::create();
        check->username(word());
        EXPECT_EQ(check->serialize(), SearchTaskSettings::create(check->serialize())->serialize());
    }
}
