/*
 * Turns saved search settings between JSON and typed objects for three kinds of search: posts,
 * users, and the check of one user. Reading starts at a create(), which picks the kind, then the
 * form: the version number decides whether the members are read key by key into a setter object or
 * the whole document goes through the older parseSearchSettigns and is copied over. Callers get
 * the filled setter back as its read-only settings type, or an exception when a value is refused.
 * Writing goes the other way through toJson, which leaves out most values still at their default
 * so that a later read falls back to the same default. The setters keep their data in structs
 * defined in this source, reached through a pointer made in the constructor.
 */
#include <velquor/instagramcommunity/services/search/SearchTaskSettings.h>

#include <ctime>
#include <limits>
#include <locale>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>
#include <nlohmann/json.hpp>

#include <velquor/Log.h>
#include <velquor/base64.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/SearchServices.h>
#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>
#include <velquor/instagramcommunity/services/search/SearchSettigns.h>
#include <velquor/instagramcommunity/services/search/SearchTask.h>
#include <velquor/json/NlohmannJson.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

using nlohmann::json;
using std::chrono::system_clock;

// Gives metadata() of the one-user check something to return by reference. The static lives until
// the program ends, so the reference cannot dangle.
const json& nullJson()
{
    static const json value;
    return value;
}

// The reader's own refusal of a value of the wrong kind, worded as the
// library words it.
[[noreturn]] void wrongType(const json& value, const char* expected)
{
    // 302 is the library's id for a type mismatch, so a caller that catches json::type_error
    // handles these refusals and the library's own in the same way.
    throw json::type_error::create(
        302, std::string("type must be ") + expected + ", but is " + value.type_name(), &value);
}

// A number as the library converts it to T, except that a fractional
// number outside T's range (where the library's cast is undefined) is
// refused as the parser refuses a number too large to read.
template <class T> T numberAs(const json& value)
{
    // Only fractional numbers need the range test. For unsigned int the bounds are -1.0 and
    // 4294967296.0: -0.5 passes and truncates to 0, while 4294967296.0 is refused.
    if (value.is_number_float())
    {
        const double number = value.get<double>();
        // Both bounds are exact doubles for the types read here; the cast
        // truncates, so anything strictly between them fits.
        const double below = static_cast<double>(std::numeric_limits<T>::min()) - 1.0;
        // For a 64-bit T the added 1.0 is lost in rounding, so the bounds become exactly -2^63 and
        // 2^63, and the strict comparison still keeps every accepted number castable.
        const double above = static_cast<double>(std::numeric_limits<T>::max()) + 1.0;
        // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
        // refused as well.
        if (!(number > below && number < above))
            throw json::out_of_range::create(406, "number overflow reading " + value.dump(), &value);
    }
    // Strings, null, arrays and objects end in a type_error here. For int and unsigned int the
    // library also takes a boolean, so true is read as 1 wherever the caller does not test
    // is_number first.
    return value.get<T>();
}

// Dates and comment times allow numbers only, where the library's
// conversion would take a boolean too; a time the clock cannot hold is
// refused.
std::int64_t seconds(const json& value)
{
    // Must come before numberAs, because the kind of the value can no longer be told once it is a
    // plain integer.
    if (!value.is_number())
        wrongType(value, "number");
    // Fractions of a second are cut off: 12.9 is read as 12.
    const std::int64_t count = numberAs<std::int64_t>(value);
    // The largest whole number of seconds the clock can represent. With a 64-bit nanosecond clock
    // it is 9223372036, which falls in the year 2262.
    constexpr std::int64_t limit =
        std::chrono::duration_cast<std::chrono::seconds>(system_clock::duration::max()).count();
    // Without this test the conversion in fromSeconds would overflow a signed integer. The same
    // limit is used on both sides, so times before 1970 are accepted down to its negative.
    if (count > limit || count < -limit)
        throw json::out_of_range::create(406, "number overflow reading " + value.dump(), &value);
    return count;
}

// Refuses true and false, which numberAs<int> alone would turn into 1 and 0. The caller casts the
// result to Gender, and toJson casts it back to an int.
int gender(const json& value)
{
    if (!value.is_number())
        wrongType(value, "number");
    return numberAs<int>(value);
}

// Only true and false pass; 0, 1 and "true" are refused with a type_error, so a flag is not
// switched by a value of another kind.
bool boolean(const json& value)
{
    if (!value.is_boolean())
        wrongType(value, "boolean");
    return value.get<bool>();
}

// A lone string counts as a list of one, null as an empty list.
template <class Append> void eachString(const json& value, Append append)
{
    // The library's iteration does the work: a string is visited once as itself, null not at all,
    // an array element by element, and an object by its member values. An element that is not a
    // string throws, after the earlier ones were already appended.
    for (const json& element : value)
        append(element.get<std::string>());
}

// The cast multiplies by the clock's ticks per second, so the count has to lie within the limit
// that seconds() enforces for the current form.
system_clock::time_point fromSeconds(std::int64_t count)
{
    return system_clock::time_point(
        std::chrono::duration_cast<system_clock::duration>(std::chrono::seconds(count)));
}

// Truncates toward zero, so any moment less than one second from the epoch, before or after it,
// becomes 0.
std::int64_t toSeconds(system_clock::time_point time)
{
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// "version" of a document: null, {} and [] ask for the legacy form.
boost::optional<int> documentVersion(const json& document)
{
    // at() throws when the key is absent, so a document with no "version" at all is refused
    // instead of being taken for the legacy form.
    const json& version = document.at("version");
    // For JSON values empty() is true only for null, {} and []. An empty string is not empty in
    // this sense; it goes on to numberAs and is refused there.
    if (version.empty())
        return boost::none;
    return numberAs<int>(version);
}

// Writes the members that the post and user kinds have in common. Both toJson methods call it
// first on a fresh object and then add their own keys.
void writeCommon(const SearchTaskSettings& settings, json& out)
{
    out["version"] = settings.version();
    out["class"] = settings.className();
    out["title"] = settings.title();
    out["description"] = settings.description();
    out["fullDescription"] = settings.fullDescription();
    out["checkActivity"] = settings.checkActivity();
    out["classificate"] = settings.classificate();
    // A missing key stands for no limit: the setters start at kNoLimit, so leaving it out reads
    // back as the same value.
    if (settings.maxResultCount() != SearchTaskSettings::kNoLimit)
        out["maxResultCount"] = settings.maxResultCount();
    // Null, {} and [] are all left out, so an empty object or array comes back as null after a
    // round trip.
    if (!settings.metadata().empty())
        out["metadata"] = settings.metadata();
}

// An unset bound leaves no key behind, while a bound of 0 is written, because the test is on the
// optional and not on the number.
void writeBound(json& out, const char* key, const boost::optional<unsigned int>& bound)
{
    if (bound)
        out[key] = *bound;
}

// Produces the same two words that operatorFromJson accepts; the pair has to change together or
// saved documents stop loading.
json operatorJson(SearchTaskPostSettings::Operator op)
{
    return op == SearchTaskPostSettings::Operator::Intersection ? "intersection" : "union";
}

// The match is exact, including case, so "Union" is refused. A value that is not a string fails
// earlier with the library's type_error.
SearchTaskPostSettings::Operator operatorFromJson(const json& value)
{
    const std::string text = value.get<std::string>();
    if (text == "union")
        return SearchTaskPostSettings::Operator::Union;
    if (text == "intersection")
        return SearchTaskPostSettings::Operator::Intersection;
    throw std::runtime_error((boost::format("Invalid operator: %1%") % text).str());
}

// Unknown members are skipped and missing ones keep the defaults of LocationStruct, so null or {}
// gives a default location. For a non-empty value that is not an object, key() throws.
LocationStruct locationFromJson(const json& value)
{
    LocationStruct location;
    for (auto member = value.begin(); member != value.end(); ++member)
    {
        if (member.key() == "id")
            location.id = member.value().get<std::string>();
        else if (member.key() == "text")
            location.text = member.value().get<std::string>();
    }
    return location;
}

// checkDepth sees the raw text before the parser builds any value from it. json::parse then throws
// on malformed text and on anything but white space after the first value.
json parseWhole(const std::string& text)
{
    velquor::json::checkDepth(text);
    return json::parse(text);
}

// The keys the post and the user kinds read alike; false for another key.
template <class Setter> bool readShared(const std::string& key, const json& value, Setter& settings)
{
    // The library's default object type visits keys in sorted order, so "classificate" is read
    // before the older "classificators", and the latter wins when both are present. For example,
    // true in the first and [] in the second leaves classificate false.
    if (key == "title")
        settings.title(value.get<std::string>());
    else if (key == "description")
        settings.description(value.get<std::string>());
    else if (key == "fullDescription")
        settings.fullDescription(value.get<std::string>());
    else if (key == "checkActivity")
        settings.checkActivity(boolean(value));
    else if (key == "classificate")
        settings.classificate(boolean(value));
    else if (key == "classificators")
        settings.classificate(!value.empty());
    else if (key == "maxResultCount")
        settings.maxResultCount(numberAs<int>(value));
    else if (key == "minFollowersCount")
        settings.minFollowersCount(numberAs<unsigned int>(value));
    else if (key == "maxFollowersCount")
        settings.maxFollowersCount(numberAs<unsigned int>(value));
    else if (key == "minFollowsCount")
        settings.minFollowsCount(numberAs<unsigned int>(value));
    else if (key == "maxFollowsCount")
        settings.maxFollowsCount(numberAs<unsigned int>(value));
    else if (key == "leaveGender")
        settings.setLeaveGender(static_cast<Gender>(gender(value)));
    else if (key == "metadata")
        settings.metadata(value);
    else
        return false;
    // Tells the caller that the key is used up, so it goes on to the next member without trying
    // its own keys.
    return true;
}

// Walks the members once and hands each to its setter. Unknown keys are ignored, and keys that are
// missing leave the setter's defaults. A refused value throws with the settings half filled, which
// does no harm because create() then drops the object.
void readPostCurrent(const json& document, SearchTaskPostSettingsSetter& settings)
{
    for (const auto& member : document.items())
    {
        const std::string& key = member.key();
        const json& value = member.value();
        // Shared keys are tried first, so the chain below holds only the ones that are specific to
        // posts.
        if (readShared(key, value, settings))
            continue;
        if (key == "version")
        {
            // Fractions truncate here just as in documentVersion: 4.7 counts as 4 and passes,
            // while 3.9 counts as 3 and has already sent the document to the legacy reader.
            if (numberAs<int>(value) < 4)
                throw std::runtime_error("SearchTaskPostSettings: invalid version");
        }
        else if (key == "class")
        {
            // This comparison minds case, while SearchTaskSettings::create picks the kind without
            // regard to case. A document with no "class" passes, since only members that are
            // present get checked.
            if (value.get<std::string>() != "SearchTaskPostSettings")
                throw std::runtime_error("SearchTaskPostSettings: invalid class");
        }
        else if (key == "username")
            settings.username(value.get<std::string>());
        else if (key == "date")
            settings.date(fromSeconds(seconds(value)));
        else if (key == "hashtags")
        {
            // Both "operator" and "values" have to be present, or at() throws; each may be null. A
            // null operator keeps the setter's default, Union.
            const json& op = value.at("operator");
            const json& values = value.at("values");
            if (!op.empty())
                settings.hashtagOperator(operatorFromJson(op));
            if (!values.empty())
            {
                // hashtags() returns a copy, so the extended list has to be handed back through
                // the setter. The strings are kept as written, with none of the trimming that
                // addHashtag does.
                std::vector<std::string> hashtags = settings.hashtags();
                eachString(values, [&](std::string hashtag) { hashtags.push_back(std::move(hashtag)); });
                settings.hashtags(hashtags);
            }
        }
        else if (key == "locations")
        {
            // As with hashtags, both members must be there.
            const json& op = value.at("operator");
            const json& values = value.at("values");
            if (!op.empty())
            {
                // Locations are taken only together with an operator. When the operator is null,
                // the values are not read and the list stays as it was.
                settings.locationOperator(operatorFromJson(op));
                if (!values.empty())
                    for (const json& element : values)
                        settings.addLocation(locationFromJson(element));
            }
        }
        else if (key == "within")
        {
            // Undoes what toJson does for an area: the member holds base64 text, and the decoded
            // text is what GeoBoundary::set receives.
            GeoBoundary area;
            area.set(utils::base64_decode(value.get<std::string>()));
            settings.within(area);
        }
        else if (key == "minLikesCount")
            settings.minLikesCount(numberAs<unsigned int>(value));
        else if (key == "maxLikesCount")
            settings.maxLikesCount(numberAs<unsigned int>(value));
        else if (key == "minCommentsCount")
            settings.minCommentsCount(numberAs<unsigned int>(value));
        else if (key == "maxCommentsCount")
            settings.maxCommentsCount(numberAs<unsigned int>(value));
        else if (key == "leaveLanguages")
            eachString(value, [&](const std::string& language) { settings.addLeaveLanguages(language); });
    }
}

// Fills the settings from a document of version 3 or lower, or with an empty version.
// parseSearchSettigns interprets the old layout, and the fields it yields are copied one by one.
void readPostLegacy(const json& document, SearchTaskPostSettingsSetter& settings)
{
    // The old parser takes text, so the document is written out again. The replace handler puts
    // U+FFFD in place of bytes that are not valid UTF-8, where the default handler would throw
    // from dump().
    const SearchSettigns old =
        parseSearchSettigns(document.dump(-1, ' ', false, json::error_handler_t::replace));
    // Type 1 marks a post search, the same number that SearchTaskSettings::create tests for. This
    // check matters when this kind's create() is called directly, without that choice having been
    // made.
    if (old.type != 1)
        throw std::runtime_error("SearchTaskPostSetting: invalid search type");
    // The old form has a single readable text, which becomes the title; description and
    // fullDescription stay empty.
    settings.title(old.readableQuery);
    settings.checkActivity(old.checkActivity);
    settings.maxResultCount(old.maxResultCount);
    settings.date(fromSeconds(old.date));
    // Goes through addHashtag, so old tags written as "#cat" are stored as "cat".
    for (const std::string& hashtag : old.hashtags)
        settings.addHashtag(hashtag);
    settings.hashtagOperator(convert(old.hashtagOperator));
    settings.locations(old.locations);
    settings.locationOperator(convert(old.locationOperator));
    // The old form lists classificators where the settings hold one flag, so any entry in the list
    // turns the flag on.
    settings.classificate(!old.classificators.empty());
}

// Works like readPostCurrent with the keys of a user search. The "type" member that toJson adds is
// not known here and is passed over like any other unknown key.
void readUsersCurrent(const json& document, SearchTaskUsersSettingsSetter& settings)
{
    for (const auto& member : document.items())
    {
        const std::string& key = member.key();
        const json& value = member.value();
        if (readShared(key, value, settings))
            continue;
        if (key == "version")
        {
            // The same limit as "less than 4" in the post reader, since the value is already a
            // whole number when it is compared.
            if (numberAs<int>(value) <= 3)
                throw std::runtime_error("SearchTaskUsersSettings: invalid version");
        }
        else if (key == "class")
        {
            // The exact name is required when the member is present. A document sent here because
            // of its type but naming another class ends at this line.
            if (value.get<std::string>() != "SearchTaskUsersSettings")
                throw std::runtime_error("SearchTaskUsersSettings: invalid class");
        }
        else if (key == "followersOf")
            settings.followersOf(value.get<std::string>());
        else if (key == "followingOf")
            settings.followingOf(value.get<std::string>());
        else if (key == "commentersOf")
            settings.commentersOf(value.get<std::string>());
        else if (key == "likersOfPost")
            settings.likersOfPost(value.get<std::string>());
        else if (key == "commentersOfPost")
            settings.commentersOfPost(value.get<std::string>());
        else if (key == "likersOf")
            settings.likersOf(value.get<std::string>());
        else if (key == "bio")
            settings.bio(value.get<std::string>());
        else if (key == "userNames")
        {
            // Empty names too, unlike addUserName.
            std::vector<std::string> names = settings.userNames();
            // The current names are copied first and the whole list is set at the end, so a bad
            // element throws before the settings change.
            eachString(value, [&](std::string name) { names.push_back(std::move(name)); });
            settings.userNames(names);
        }
        else if (key == "leaveLanguages")
        {
            // Empty codes too, unlike addLeaveLanguages.
            std::vector<std::string> languages = settings.leaveLanguages();
            eachString(value, [&](std::string language) { languages.push_back(std::move(language)); });
            settings.leaveLanguages(languages);
        }
        else if (key == "skipRefreshElements")
            settings.skipRefreshElements(boolean(value));
        else if (key == "commentStartTime")
            settings.commentStartTime(fromSeconds(seconds(value)));
        else if (key == "commentEndTime")
            settings.commentEndTime(fromSeconds(seconds(value)));
    }
}

} // namespace

// --- the envelope ---------------------------------------------------------------------

SearchTaskSettings::~SearchTaskSettings() = default;

// Chooses the kind of search from "class", ignoring case, or from the older "type". It decides
// nothing about the version; each kind's own create() does that and may still refuse the document.
boost::shared_ptr<SearchTaskSettings> SearchTaskSettings::create(const json& document)
{
    // A missing key gives an empty string, but a key that is present with a value other than a
    // string throws, and so does a document that is not an object.
    const std::string className = document.value("class", std::string());
    const int type = SearchSettigns::parseSearchType(document.value("type", std::string()));
    // Tried in this order: an old "checkuser" type wins over any class.
    if (boost::algorithm::iequals(className, "SearchTaskCheckUserSettings") || type == 3)
        return SearchTaskCheckUserSettings::create(document);
    // A type of 2 is tested before the post class, so a document with that type and the class
    // SearchTaskPostSettings comes here, and in the current form readUsersCurrent then refuses its
    // class.
    if (boost::algorithm::iequals(className, "SearchTaskUsersSettings") || type == 2)
        return SearchTaskUsersSettings::create(document);
    if (boost::algorithm::iequals(className, "SearchTaskPostSettings") || type == 1)
        return SearchTaskPostSettings::create(document);
    // No kind matched. This is reported as a null pointer and not as an exception, so callers have
    // to test the result.
    return boost::shared_ptr<SearchTaskSettings>();
}

boost::shared_ptr<SearchTaskSettings> SearchTaskSettings::create(const std::string& text)
{
    return create(parseWhole(text));
}

// --- what the post and the user criteria share ----------------------------------------

template <class Kind> struct SearchCriteriaSetter<Kind>::Shared
{
    std::string title;
    std::string description;
    std::string fullDescription;
    // Has to stay kNoLimit, because writeCommon leaves the key out for exactly this value and a
    // reader then relies on the default.
    int maxResultCount = SearchTaskSettings::kNoLimit;
    bool checkActivity = false;
    bool classificate = false;
    // Starts as null, which writeCommon treats as nothing to write.
    json metadata;
    // Optional so that a bound of 0 can be told apart from no bound.
    boost::optional<unsigned int> minFollowersCount;
    boost::optional<unsigned int> maxFollowersCount;
    boost::optional<unsigned int> maxFollowsCount;
    boost::optional<unsigned int> minFollowsCount;
    boost::optional<Gender> leaveGender;
};

// Each accessor dereferences shared_ without a test, so it must be set before anything else can
// run.
template <class Kind> SearchCriteriaSetter<Kind>::SearchCriteriaSetter() : shared_(std::make_unique<Shared>())
{
}
// Defaulted here and not in the class, because unique_ptr can delete Shared only where that struct
// is fully defined.
template <class Kind> SearchCriteriaSetter<Kind>::~SearchCriteriaSetter() = default;

template <class Kind> std::string SearchCriteriaSetter<Kind>::title() const
{
    return shared_->title;
}
template <class Kind> std::string SearchCriteriaSetter<Kind>::description() const
{
    return shared_->description;
}
template <class Kind> std::string SearchCriteriaSetter<Kind>::fullDescription() const
{
    return shared_->fullDescription;
}
template <class Kind> int SearchCriteriaSetter<Kind>::maxResultCount() const
{
    return shared_->maxResultCount;
}
template <class Kind> bool SearchCriteriaSetter<Kind>::checkActivity() const
{
    return shared_->checkActivity;
}
template <class Kind> bool SearchCriteriaSetter<Kind>::classificate() const
{
    return shared_->classificate;
}
// Returns a reference into this object: it stays valid only as long as the setter lives, and its
// content changes when metadata is set again.
template <class Kind> const json& SearchCriteriaSetter<Kind>::metadata() const
{
    return shared_->metadata;
}
template <class Kind> boost::optional<unsigned int> SearchCriteriaSetter<Kind>::minFollowersCount() const
{
    return shared_->minFollowersCount;
}
template <class Kind> boost::optional<unsigned int> SearchCriteriaSetter<Kind>::maxFollowersCount() const
{
    return shared_->maxFollowersCount;
}
template <class Kind> boost::optional<unsigned int> SearchCriteriaSetter<Kind>::maxFollowsCount() const
{
    return shared_->maxFollowsCount;
}
template <class Kind> boost::optional<unsigned int> SearchCriteriaSetter<Kind>::minFollowsCount() const
{
    return shared_->minFollowsCount;
}
template <class Kind> boost::optional<Gender> SearchCriteriaSetter<Kind>::leaveGender() const
{
    return shared_->leaveGender;
}

template <class Kind> void SearchCriteriaSetter<Kind>::title(const std::string& text)
{
    shared_->title = text;
}
template <class Kind> void SearchCriteriaSetter<Kind>::description(const std::string& text)
{
    shared_->description = text;
}
template <class Kind> void SearchCriteriaSetter<Kind>::fullDescription(const std::string& text)
{
    shared_->fullDescription = text;
}
template <class Kind> void SearchCriteriaSetter<Kind>::maxResultCount(int n)
{
    shared_->maxResultCount = n;
}
template <class Kind> void SearchCriteriaSetter<Kind>::checkActivity(bool on)
{
    shared_->checkActivity = on;
}
template <class Kind> void SearchCriteriaSetter<Kind>::classificate(bool on)
{
    shared_->classificate = on;
}
// Takes a plain number, so this call can set or change the bound but cannot return it to unset.
// The other count setters work the same way.
template <class Kind> void SearchCriteriaSetter<Kind>::minFollowersCount(unsigned int n)
{
    shared_->minFollowersCount = n;
}
template <class Kind> void SearchCriteriaSetter<Kind>::maxFollowersCount(unsigned int n)
{
    shared_->maxFollowersCount = n;
}
template <class Kind> void SearchCriteriaSetter<Kind>::minFollowsCount(unsigned int n)
{
    shared_->minFollowsCount = n;
}
template <class Kind> void SearchCriteriaSetter<Kind>::maxFollowsCount(unsigned int n)
{
    shared_->maxFollowsCount = n;
}
template <class Kind> void SearchCriteriaSetter<Kind>::setLeaveGender(const Gender& gender)
{
    shared_->leaveGender = gender;
}
template <class Kind> void SearchCriteriaSetter<Kind>::metadata(const json& value)
{
    shared_->metadata = value;
}

// The member definitions are in this source and not in the header, so other sources can link only
// against the kinds instantiated here. A new Kind needs a line of its own.
template class SearchCriteriaSetter<SearchTaskPostSettings>;
template class SearchCriteriaSetter<SearchTaskUsersSettings>;

// --- post search ------------------------------------------------------------------------

SearchTaskPostSettings::Operator parseSearchPostSettingsOperator(const std::string& text)
{
    // Accepts the same two words as operatorFromJson, but from a plain string, and throws
    // invalid_argument where that one throws runtime_error.
    if (text == "intersection")
        return SearchTaskPostSettings::Operator::Intersection;
    if (text == "union")
        return SearchTaskPostSettings::Operator::Union;
    throw std::invalid_argument("invalid SearchTaskPostSettings::Operator");
}

// Writes the word with its quotation marks, as a JSON string literal.
// parseSearchPostSettingsOperator expects the bare word, so it does not accept this output.
std::ostream& operator<<(std::ostream& out, SearchTaskPostSettings::Operator op)
{
    switch (op)
    {
    case SearchTaskPostSettings::Operator::Intersection:
        return out << "\"intersection\"";
    case SearchTaskPostSettings::Operator::Union:
        return out << "\"union\"";
    }
    // Reached only by a value outside the two enumerators; nothing is written then.
    return out;
}

// Maps the operator of the old settings form to the one used here. Whatever is not Intersection
// becomes Union, which is also the setter's default.
SearchTaskPostSettings::Operator convert(SearchOperator op)
{
    return op == SearchOperator::Intersection ? SearchTaskPostSettings::Operator::Intersection
                                              : SearchTaskPostSettings::Operator::Union;
}

boost::shared_ptr<SearchTaskPostSettings> SearchTaskPostSettings::create(const json& document)
{
    const boost::shared_ptr<SearchTaskPostSettingsSetter> settings = SearchTaskPostSettingsSetter::create();
    const boost::optional<int> version = documentVersion(document);
    // Version 4 and above are read key by key; 3 and below, as well as null, {} or [], take the
    // legacy path.
    if (version && *version > 3)
        readPostCurrent(document, *settings);
    else
        readPostLegacy(document, *settings);
    return settings;
}

boost::shared_ptr<SearchTaskPostSettings> SearchTaskPostSettings::create(const std::string& text)
{
    return create(parseWhole(text));
}

void SearchTaskPostSettings::toJson(json& out) const
{
    // Built in a local object and moved into out only at the end, so out keeps its old content if
    // something throws on the way.
    json value = json::object();
    writeCommon(*this, value);
    if (!username().empty())
        value["username"] = username();
    // Whole seconds, 64-bit: dates after 2038 keep their value.
    const std::int64_t dateSeconds = toSeconds(date());
    // A setter starts at the epoch, so 0 means that no date was set. Dates before 1970 are left
    // out as well.
    if (dateSeconds > 0)
        value["date"] = dateSeconds;
    // The operator is stored only beside its values. Intersection with an empty list is therefore
    // not saved and reads back as Union.
    if (!hashtags().empty())
        value["hashtags"] = {{"operator", operatorJson(hashtagOperator())}, {"values", hashtags()}};
    const std::vector<LocationStruct> places = locations();
    if (!places.empty())
    {
        // Each place becomes an object with "id" and "text", the two members that locationFromJson
        // looks for.
        json values = json::array();
        for (const LocationStruct& place : places)
            values.push_back({{"id", place.id}, {"text", place.text}});
        value["locations"] = {{"operator", operatorJson(locationOperator())}, {"values", values}};
    }
    writeBound(value, "minFollowersCount", minFollowersCount());
    writeBound(value, "maxFollowersCount", maxFollowersCount());
    writeBound(value, "minFollowsCount", minFollowsCount());
    writeBound(value, "maxFollowsCount", maxFollowsCount());
    writeBound(value, "minLikesCount", minLikesCount());
    writeBound(value, "maxLikesCount", maxLikesCount());
    writeBound(value, "minCommentsCount", minCommentsCount());
    writeBound(value, "maxCommentsCount", maxCommentsCount());
    if (const boost::optional<Gender> g = leaveGender())
        value["leaveGender"] = static_cast<int>(*g);
    if (!leaveLanguages().empty())
        value["leaveLanguages"] = leaveLanguages();
    const GeoBoundary area = within();
    if (!area.isEmpty())
    {
        std::ostringstream wkt;
        // A new stream takes the global locale, which might print a decimal comma or group digits.
        // The classic locale keeps the text the same on every machine.
        wkt.imbue(std::locale::classic());
        wkt << area;
        // Kept in a named string because the pointer and the size passed below must refer to the
        // same living buffer.
        const std::string text = wkt.str();
        value["within"] = utils::base64_encode(reinterpret_cast<const unsigned char*>(text.data()),
                                               static_cast<unsigned int>(text.size()));
    }
    out = std::move(value);
}

// The initial values match what toJson leaves out: empty texts and lists, a date at the epoch and
// unset bounds. Changing one of them changes the meaning of saved documents that lack the key.
struct SearchTaskPostSettingsSetter::Values
{
    std::string username;
    system_clock::time_point date{};
    std::vector<std::string> hashtags;
    // Also the result for a document whose operator is null.
    Operator hashtagOperator = Operator::Union;
    std::vector<LocationStruct> locations;
    Operator locationOperator = Operator::Union;
    GeoBoundary within;
    boost::optional<unsigned int> minFollowersCount;
    boost::optional<unsigned int> maxFollowersCount;
    boost::optional<unsigned int> maxFollowsCount;
    boost::optional<unsigned int> minFollowsCount;
    boost::optional<unsigned int> minLikesCount;
    boost::optional<unsigned int> maxLikesCount;
    boost::optional<unsigned int> minCommentsCount;
    boost::optional<unsigned int> maxCommentsCount;
    boost::optional<Gender> leaveGender;
    std::vector<std::string> leaveLanguages;
};

boost::shared_ptr<SearchTaskPostSettingsSetter> SearchTaskPostSettingsSetter::create()
{
    return boost::make_shared<SearchTaskPostSettingsSetter>();
}

// values_ is set here once and then dereferenced by the accessors without a test.
SearchTaskPostSettingsSetter::SearchTaskPostSettingsSetter() : values_(std::make_unique<Values>()) {}
SearchTaskPostSettingsSetter::~SearchTaskPostSettingsSetter() = default;

std::vector<std::string> SearchTaskPostSettingsSetter::hashtags() const
{
    return values_->hashtags;
}
SearchTaskPostSettings::Operator SearchTaskPostSettingsSetter::hashtagOperator() const
{
    return values_->hashtagOperator;
}
system_clock::time_point SearchTaskPostSettingsSetter::date() const
{
    return values_->date;
}
std::vector<LocationStruct> SearchTaskPostSettingsSetter::locations() const
{
    return values_->locations;
}
SearchTaskPostSettings::Operator SearchTaskPostSettingsSetter::locationOperator() const
{
    return values_->locationOperator;
}
std::string SearchTaskPostSettingsSetter::username() const
{
    return values_->username;
}
GeoBoundary SearchTaskPostSettingsSetter::within() const
{
    return values_->within;
}
boost::optional<unsigned int> SearchTaskPostSettingsSetter::minLikesCount() const
{
    return values_->minLikesCount;
}
boost::optional<unsigned int> SearchTaskPostSettingsSetter::maxLikesCount() const
{
    return values_->maxLikesCount;
}
boost::optional<unsigned int> SearchTaskPostSettingsSetter::minCommentsCount() const
{
    return values_->minCommentsCount;
}
boost::optional<unsigned int> SearchTaskPostSettingsSetter::maxCommentsCount() const
{
    return values_->maxCommentsCount;
}
std::vector<std::string> SearchTaskPostSettingsSetter::leaveLanguages() const
{
    return values_->leaveLanguages;
}

void SearchTaskPostSettingsSetter::username(const std::string& text)
{
    values_->username = text;
}
void SearchTaskPostSettingsSetter::date(system_clock::time_point date)
{
    values_->date = date;
}
// Replaces the whole list and stores the strings untouched; addHashtag appends one and trims it.
void SearchTaskPostSettingsSetter::hashtags(const std::vector<std::string>& list)
{
    values_->hashtags = list;
}
void SearchTaskPostSettingsSetter::hashtagOperator(Operator op)
{
    values_->hashtagOperator = op;
}
void SearchTaskPostSettingsSetter::locationOperator(Operator op)
{
    values_->locationOperator = op;
}
void SearchTaskPostSettingsSetter::locations(const std::vector<LocationStruct>& list)
{
    values_->locations = list;
}
// Appends to the list, where locations() replaces it. The reader of the current form uses this one
// for each element.
void SearchTaskPostSettingsSetter::addLocation(const LocationStruct& location)
{
    values_->locations.push_back(location);
}
void SearchTaskPostSettingsSetter::within(const GeoBoundary& area)
{
    values_->within = area;
}
// Extends the area already held, while within() replaces it.
void SearchTaskPostSettingsSetter::addBoundary(const GeoBoundary& area)
{
    values_->within.append(area);
}
void SearchTaskPostSettingsSetter::minLikesCount(unsigned int n)
{
    values_->minLikesCount = n;
}
void SearchTaskPostSettingsSetter::maxLikesCount(unsigned int n)
{
    values_->maxLikesCount = n;
}
void SearchTaskPostSettingsSetter::minCommentsCount(unsigned int n)
{
    values_->minCommentsCount = n;
}
void SearchTaskPostSettingsSetter::maxCommentsCount(unsigned int n)
{
    values_->maxCommentsCount = n;
}
// Stores an empty code too, unlike the method of the same name in the user settings.
void SearchTaskPostSettingsSetter::addLeaveLanguages(const std::string& language)
{
    values_->leaveLanguages.push_back(language);
}

// Strips "#", spaces, tabs and newlines from both ends and leaves those inside alone. For " #cat#
// " the first kept character is at 2 and the last at 4, so substr takes 4 - 2 + 1 = 3 characters
// and "cat" is stored.
void SearchTaskPostSettingsSetter::addHashtag(const std::string& text)
{
    static const char* const kTrimmed = "# \t\n";
    const std::string::size_type first = text.find_first_not_of(kTrimmed);
    // Text such as "##" or "" has nothing left after trimming. It still adds an empty entry, and
    // the branch is needed because substr would throw for a start of npos.
    if (first == std::string::npos)
        values_->hashtags.emplace_back();
    else
        values_->hashtags.push_back(text.substr(first, text.find_last_not_of(kTrimmed) - first + 1));
}

// --- user search ------------------------------------------------------------------------

boost::shared_ptr<SearchTaskUsersSettings> createSearchTaskUsersSettings(const json& document)
{
    // Follows the same steps as the post kind, but with the legacy reading done in place below.
    const boost::shared_ptr<SearchTaskUsersSettingsSetter> settings = SearchTaskUsersSettingsSetter::create();
    const boost::optional<int> version = documentVersion(document);
    if (version && *version > 3)
    {
        readUsersCurrent(document, *settings);
        return settings;
    }
    // Written out as text for the old parser, with invalid UTF-8 replaced so that dump() does not
    // throw.
    const SearchSettigns old =
        parseSearchSettigns(document.dump(-1, ' ', false, json::error_handler_t::replace));
    // Type 2 marks a user search; the old parser reads the other kinds too, so the result has to
    // be checked.
    if (old.type != 2)
        throw std::runtime_error("SearchTaskUsersSettings: invalid search type");
    settings->title(old.readableQuery);
    settings->checkActivity(old.checkActivity);
    settings->maxResultCount(old.maxResultCount);
    // If the old fields are empty these stay empty strings, which toJson treats as not set.
    settings->followersOf(old.followersOf);
    settings->commentersOf(old.commentersOf);
    settings->classificate(!old.classificators.empty());
    // addUserName skips empty names, so the list can end up shorter than the old one.
    for (const std::string& name : old.userNames)
        settings->addUserName(name);
    return settings;
}

boost::shared_ptr<SearchTaskUsersSettings> SearchTaskUsersSettings::create(const json& document)
{
    return createSearchTaskUsersSettings(document);
}

boost::shared_ptr<SearchTaskUsersSettings> SearchTaskUsersSettings::create(const std::string& text)
{
    return create(parseWhole(text));
}

// Like the post version, fills a local object and moves it out last. Most members appear only when
// they hold something.
void SearchTaskUsersSettings::toJson(json& out) const
{
    json value = json::object();
    writeCommon(*this, value);
    // Written next to "class" for the choice in SearchTaskSettings::create, which looks at both;
    // readUsersCurrent itself does not use it.
    value["type"] = "users";
    // Writes a text only when it is not empty, so an empty string and an unset one cannot be told
    // apart after saving.
    const auto text = [&value](const char* key, const std::string& v)
    {
        if (!v.empty())
            value[key] = v;
    };
    text("followersOf", followersOf());
    text("followingOf", followingOf());
    text("commentersOf", commentersOf());
    text("likersOfPost", likersOfPost());
    text("commentersOfPost", commentersOfPost());
    text("likersOf", likersOf());
    text("bio", bio());
    if (!userNames().empty())
        value["userNames"] = userNames();
    writeBound(value, "minFollowersCount", minFollowersCount());
    writeBound(value, "maxFollowersCount", maxFollowersCount());
    writeBound(value, "minFollowsCount", minFollowsCount());
    writeBound(value, "maxFollowsCount", maxFollowsCount());
    if (const boost::optional<Gender> g = leaveGender())
        value["leaveGender"] = static_cast<int>(*g);
    if (!leaveLanguages().empty())
        value["leaveLanguages"] = leaveLanguages();
    // Written even when false, unlike the texts and lists above.
    value["skipRefreshElements"] = skipRefreshElements();
    // Whole seconds, 64-bit: times after 2038 keep their value.
    if (const auto start = commentStartTime())
        value["commentStartTime"] = toSeconds(*start);
    // Whether a time is set is told by the optional and not by its value, so 0 and negative times
    // are saved, unlike the date of a post search.
    if (const auto end = commentEndTime())
        value["commentEndTime"] = toSeconds(*end);
    out = std::move(value);
}

// Holds what only the user search has; the title, the limits on followers and the gender are kept
// in SearchCriteriaSetter's own struct.
struct SearchTaskUsersSettingsSetter::Values
{
    std::string followersOf;
    std::string followingOf;
    std::string commentersOf;
    std::vector<std::string> userNames;
    std::string likersOfPost;
    std::string likersOf;
    std::string commentersOfPost;
    std::string bio;
    std::vector<std::string> leaveLanguages;
    bool skipRefreshElements = false;
    // Optional because the epoch is a valid start here and cannot double as "not set".
    boost::optional<system_clock::time_point> commentStartTime;
    boost::optional<system_clock::time_point> commentEndTime;
};

boost::shared_ptr<SearchTaskUsersSettingsSetter> SearchTaskUsersSettingsSetter::create()
{
    return boost::make_shared<SearchTaskUsersSettingsSetter>();
}

SearchTaskUsersSettingsSetter::SearchTaskUsersSettingsSetter() : values_(std::make_unique<Values>()) {}
SearchTaskUsersSettingsSetter::~SearchTaskUsersSettingsSetter() = default;

std::string SearchTaskUsersSettingsSetter::followersOf() const
{
    return values_->followersOf;
}
std::string SearchTaskUsersSettingsSetter::followingOf() const
{
    return values_->followingOf;
}
std::string SearchTaskUsersSettingsSetter::commentersOf() const
{
    return values_->commentersOf;
}
// Returns a reference to the stored list, where the post setter's hashtags() returns a copy. Code
// that wants to extend the list while keeping the old one has to copy it first, as
// readUsersCurrent does.
const std::vector<std::string>& SearchTaskUsersSettingsSetter::userNames() const
{
    return values_->userNames;
}
std::string SearchTaskUsersSettingsSetter::likersOfPost() const
{
    return values_->likersOfPost;
}
std::string SearchTaskUsersSettingsSetter::commentersOfPost() const
{
    return values_->commentersOfPost;
}
std::string SearchTaskUsersSettingsSetter::likersOf() const
{
    return values_->likersOf;
}
std::string SearchTaskUsersSettingsSetter::bio() const
{
    return values_->bio;
}
const std::vector<std::string>& SearchTaskUsersSettingsSetter::leaveLanguages() const
{
    return values_->leaveLanguages;
}
bool SearchTaskUsersSettingsSetter::skipRefreshElements() const
{
    return values_->skipRefreshElements;
}
boost::optional<system_clock::time_point> SearchTaskUsersSettingsSetter::commentStartTime() const
{
    return values_->commentStartTime;
}
boost::optional<system_clock::time_point> SearchTaskUsersSettingsSetter::commentEndTime() const
{
    return values_->commentEndTime;
}

void SearchTaskUsersSettingsSetter::followersOf(const std::string& text)
{
    values_->followersOf = text;
}
void SearchTaskUsersSettingsSetter::followingOf(const std::string& text)
{
    values_->followingOf = text;
}
void SearchTaskUsersSettingsSetter::commentersOf(const std::string& text)
{
    values_->commentersOf = text;
}
void SearchTaskUsersSettingsSetter::likersOfPost(const std::string& text)
{
    values_->likersOfPost = text;
}
void SearchTaskUsersSettingsSetter::commentersOfPost(const std::string& text)
{
    values_->commentersOfPost = text;
}
void SearchTaskUsersSettingsSetter::likersOf(const std::string& text)
{
    values_->likersOf = text;
}
void SearchTaskUsersSettingsSetter::bio(const std::string& text)
{
    values_->bio = text;
}
void SearchTaskUsersSettingsSetter::skipRefreshElements(bool on)
{
    values_->skipRefreshElements = on;
}
// Takes an optional, so passing boost::none clears the time again, which the count setters have no
// way to do.
void SearchTaskUsersSettingsSetter::commentStartTime(const boost::optional<system_clock::time_point>& time)
{
    values_->commentStartTime = time;
}
void SearchTaskUsersSettingsSetter::commentEndTime(const boost::optional<system_clock::time_point>& time)
{
    values_->commentEndTime = time;
}
// Stores the list as given, empty names included; only addUserName filters them.
void SearchTaskUsersSettingsSetter::userNames(const std::vector<std::string>& list)
{
    values_->userNames = list;
}
void SearchTaskUsersSettingsSetter::leaveLanguages(const std::vector<std::string>& list)
{
    values_->leaveLanguages = list;
}

// Empty names are dropped silently. The legacy reader depends on this for lists with blank
// entries.
void SearchTaskUsersSettingsSetter::addUserName(const std::string& name)
{
    if (!name.empty())
        values_->userNames.push_back(name);
}

// Drops an empty code silently, while leaveLanguages(list) would keep it.
void SearchTaskUsersSettingsSetter::addLeaveLanguages(const std::string& language)
{
    if (!language.empty())
        values_->leaveLanguages.push_back(language);
}

// --- check of one user ------------------------------------------------------------------

boost::shared_ptr<SearchTaskCheckUserSettings> createSearchTaskCheckUserSettings(const json& document)
{
    const boost::shared_ptr<SearchTaskCheckUserSettingsSetter> settings =
        SearchTaskCheckUserSettingsSetter::create();
    const boost::optional<int> version = documentVersion(document);
    // Only exactly 4 is read here as the current form. Every other version, 5 included, goes to
    // the old parser, whereas the other two kinds read everything above 3 as current.
    if (version && *version == 4)
    {
        // Only "class", "username" and "version" are looked at. Other members are ignored, and a
        // missing user name is not an error.
        for (const auto& member : document.items())
        {
            const json& value = member.value();
            if (member.key() == "class")
            {
                if (value.get<std::string>() != "SearchTaskCheckUserSettings")
                    throw std::runtime_error("SearchTaskCheckUserSettings: invalid class");
            }
            else if (member.key() == "username")
                settings->username(value.get<std::string>());
            else if (member.key() == "version" && numberAs<int>(value) != 4)
                throw std::runtime_error("SearchTaskCheckUserSettings: invalid version");
        }
        return settings;
    }
    const SearchSettigns old =
        parseSearchSettigns(document.dump(-1, ' ', false, json::error_handler_t::replace));
    // Type 3 marks the check of one user, the same number that SearchTaskSettings::create tests
    // first.
    if (old.type != 3)
        throw std::runtime_error("SearchTaskCheckUserSettings: invalid search type");
    // The user name is the only field carried over from the old form.
    settings->username(old.username);
    return settings;
}

boost::shared_ptr<SearchTaskCheckUserSettings> SearchTaskCheckUserSettings::create(const json& document)
{
    return createSearchTaskCheckUserSettings(document);
}

boost::shared_ptr<SearchTaskCheckUserSettings> SearchTaskCheckUserSettings::create(const std::string& text)
{
    return create(parseWhole(text));
}

void SearchTaskCheckUserSettings::toJson(json& out) const
{
    // A list of pairs whose first parts are strings becomes a JSON object. The user name is
    // written even when it is empty, and whatever out held before is replaced.
    out = json{{"version", version()}, {"class", className()}, {"username", username()}};
}

// This kind carries no metadata of its own, so callers get a shared null value, for which empty()
// is true.
const json& SearchTaskCheckUserSettings::metadata() const
{
    return nullJson();
}

boost::shared_ptr<SearchTaskCheckUserSettingsSetter> SearchTaskCheckUserSettingsSetter::create()
{
    return boost::make_shared<SearchTaskCheckUserSettingsSetter>();
}

} // namespace instagramcommunity
} // namespace velquor
