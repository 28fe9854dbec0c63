#pragma once

// The criteria of a search task, stored as their JSON text in the task's
// row: a post search, a user search or the check of one user. The factories
// read the current documents (named by "class" and "version") and the two
// older forms (named by "type"); a document that names no kind gives null.
// Readers report failures as exceptions: the JSON library's own, or a
// std::runtime_error "<kind>: invalid version|class|search type".

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/uuid/uuid.hpp>

#include <nlohmann/json_fwd.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/common/JsonBasedSettings.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class SearchServices;
class GeoBoundary;
class SearchTask;
enum class Gender : int;
enum class SearchOperator : int;

class SearchTaskSettings : public JsonBasedSettings
{
public:
    // The result limit that means none.
    static constexpr int kNoLimit = 2147483647;

    static boost::shared_ptr<SearchTaskSettings> create(const nlohmann::json& document);
    // The whole text must be one JSON value.
    static boost::shared_ptr<SearchTaskSettings> create(const std::string& text);
    static boost::shared_ptr<SearchTaskSettings> create(const char* text)
    {
        return create(std::string(text));
    }

    ~SearchTaskSettings() override;

    // 1 post search, 2 user search, 3 check of one user.
    virtual int type() const = 0;
    virtual std::string title() const = 0;
    virtual std::string description() const = 0;
    virtual std::string fullDescription() const = 0;
    virtual int maxResultCount() const = 0;
    virtual bool checkActivity() const = 0;
    virtual bool classificate() const = 0;
    // The application's own data; stored and given back, never read.
    virtual const nlohmann::json& metadata() const = 0;
};

// One place criterion: the site's location id and its text.
struct LocationStruct
{
    std::string id;
    std::string text;
};

inline bool operator==(const LocationStruct& a, const LocationStruct& b)
{
    return a.id == b.id && a.text == b.text;
}

class SearchTaskPostSettings : public SearchTaskSettings
{
public:
    // How the posts of several hashtags, or of several places, are merged.
    enum class Operator : int
    {
        Intersection = 0,
        Union = 1,
    };

    static boost::shared_ptr<SearchTaskPostSettings> create(const nlohmann::json& document);
    static boost::shared_ptr<SearchTaskPostSettings> create(const std::string& text);
    static boost::shared_ptr<SearchTaskPostSettings> create(const char* text)
    {
        return create(std::string(text));
    }

    int version() const override { return 5; }
    std::string className() const override { return "SearchTaskPostSettings"; }
    int type() const override { return 1; }
    void toJson(nlohmann::json& out) const override;

    virtual std::vector<std::string> hashtags() const = 0;
    virtual Operator hashtagOperator() const = 0;
    // The epoch: no limit.
    virtual std::chrono::system_clock::time_point date() const = 0;
    virtual std::vector<LocationStruct> locations() const = 0;
    virtual Operator locationOperator() const = 0;
    virtual std::string username() const = 0;
    virtual GeoBoundary within() const = 0;
    // The owner's counts for followers and follows, the post's for likes and
    // comments; empty: no bound.
    virtual boost::optional<unsigned int> minFollowersCount() const = 0;
    virtual boost::optional<unsigned int> maxFollowersCount() const = 0;
    virtual boost::optional<unsigned int> maxFollowsCount() const = 0;
    virtual boost::optional<unsigned int> minFollowsCount() const = 0;
    virtual boost::optional<unsigned int> minLikesCount() const = 0;
    virtual boost::optional<unsigned int> maxLikesCount() const = 0;
    virtual boost::optional<unsigned int> minCommentsCount() const = 0;
    virtual boost::optional<unsigned int> maxCommentsCount() const = 0;
    virtual boost::optional<Gender> leaveGender() const = 0;
    virtual std::vector<std::string> leaveLanguages() const = 0;
};

// "intersection" or "union" exactly; else std::invalid_argument.
SearchTaskPostSettings::Operator parseSearchPostSettingsOperator(const std::string& text);
// The text in double quotes; nothing for another value.
std::ostream& operator<<(std::ostream& out, SearchTaskPostSettings::Operator op);
SearchTaskPostSettings::Operator convert(SearchOperator op);

// What the post and the user criteria hold alike: the texts, the limit, the
// switches, the metadata and the bounds on followers and follows.
template <class Kind> class SearchCriteriaSetter : public Kind
{
public:
    SearchCriteriaSetter();
    ~SearchCriteriaSetter() override;

    std::string title() const override;
    std::string description() const override;
    std::string fullDescription() const override;
    int maxResultCount() const override;
    bool checkActivity() const override;
    bool classificate() const override;
    const nlohmann::json& metadata() const override;
    boost::optional<unsigned int> minFollowersCount() const override;
    boost::optional<unsigned int> maxFollowersCount() const override;
    boost::optional<unsigned int> maxFollowsCount() const override;
    boost::optional<unsigned int> minFollowsCount() const override;
    boost::optional<Gender> leaveGender() const override;

    void title(const std::string& text);
    void description(const std::string& text);
    void fullDescription(const std::string& text);
    void maxResultCount(int n);
    void checkActivity(bool on);
    void classificate(bool on);
    void minFollowersCount(unsigned int n);
    void maxFollowersCount(unsigned int n);
    void minFollowsCount(unsigned int n);
    void maxFollowsCount(unsigned int n);
    void setLeaveGender(const Gender& gender);
    void metadata(const nlohmann::json& value);

private:
    struct Shared;
    std::unique_ptr<Shared> shared_;
};

extern template class SearchCriteriaSetter<SearchTaskPostSettings>;

class SearchTaskPostSettingsSetter : public SearchCriteriaSetter<SearchTaskPostSettings>
{
public:
    static boost::shared_ptr<SearchTaskPostSettingsSetter> create();
    SearchTaskPostSettingsSetter();
    ~SearchTaskPostSettingsSetter() override;

    std::vector<std::string> hashtags() const override;
    Operator hashtagOperator() const override;
    std::chrono::system_clock::time_point date() const override;
    std::vector<LocationStruct> locations() const override;
    Operator locationOperator() const override;
    std::string username() const override;
    GeoBoundary within() const override;
    boost::optional<unsigned int> minLikesCount() const override;
    boost::optional<unsigned int> maxLikesCount() const override;
    boost::optional<unsigned int> minCommentsCount() const override;
    boost::optional<unsigned int> maxCommentsCount() const override;
    std::vector<std::string> leaveLanguages() const override;

    void username(const std::string& text);
    void date(std::chrono::system_clock::time_point date);
    void hashtags(const std::vector<std::string>& list);
    // Without "#", spaces, tabs and line feeds at either end.
    void addHashtag(const std::string& text);
    void hashtagOperator(Operator op);
    void locationOperator(Operator op);
    void locations(const std::vector<LocationStruct>& list);
    void addLocation(const LocationStruct& location);
    void within(const GeoBoundary& area);
    // Unites the area with another one.
    void addBoundary(const GeoBoundary& area);
    void minLikesCount(unsigned int n);
    void maxLikesCount(unsigned int n);
    void minCommentsCount(unsigned int n);
    void maxCommentsCount(unsigned int n);
    void addLeaveLanguages(const std::string& language);

private:
    struct Values;
    std::unique_ptr<Values> values_;
};

class SearchTaskUsersSettings : public SearchTaskSettings
{
public:
    static boost::shared_ptr<SearchTaskUsersSettings> create(const nlohmann::json& document);
    static boost::shared_ptr<SearchTaskUsersSettings> create(const std::string& text);
    static boost::shared_ptr<SearchTaskUsersSettings> create(const char* text)
    {
        return create(std::string(text));
    }

    int version() const override { return 6; }
    std::string className() const override { return "SearchTaskUsersSettings"; }
    int type() const override { return 2; }
    void toJson(nlohmann::json& out) const override;

    virtual std::string followersOf() const = 0;
    virtual std::string followingOf() const = 0;
    virtual std::string commentersOf() const = 0;
    virtual const std::vector<std::string>& userNames() const = 0;
    virtual std::string likersOfPost() const = 0;
    virtual std::string commentersOfPost() const = 0;
    virtual std::string likersOf() const = 0;
    virtual std::string bio() const = 0;
    virtual boost::optional<unsigned int> minFollowersCount() const = 0;
    virtual boost::optional<unsigned int> maxFollowersCount() const = 0;
    virtual boost::optional<unsigned int> maxFollowsCount() const = 0;
    virtual boost::optional<unsigned int> minFollowsCount() const = 0;
    virtual boost::optional<Gender> leaveGender() const = 0;
    virtual const std::vector<std::string>& leaveLanguages() const = 0;
    virtual bool skipRefreshElements() const = 0;
    virtual boost::optional<std::chrono::system_clock::time_point> commentStartTime() const = 0;
    virtual boost::optional<std::chrono::system_clock::time_point> commentEndTime() const = 0;
};

extern template class SearchCriteriaSetter<SearchTaskUsersSettings>;

class SearchTaskUsersSettingsSetter : public SearchCriteriaSetter<SearchTaskUsersSettings>
{
public:
    static boost::shared_ptr<SearchTaskUsersSettingsSetter> create();
    SearchTaskUsersSettingsSetter();
    ~SearchTaskUsersSettingsSetter() override;

    std::string followersOf() const override;
    std::string followingOf() const override;
    std::string commentersOf() const override;
    const std::vector<std::string>& userNames() const override;
    std::string likersOfPost() const override;
    std::string commentersOfPost() const override;
    std::string likersOf() const override;
    std::string bio() const override;
    const std::vector<std::string>& leaveLanguages() const override;
    bool skipRefreshElements() const override;
    boost::optional<std::chrono::system_clock::time_point> commentStartTime() const override;
    boost::optional<std::chrono::system_clock::time_point> commentEndTime() const override;

    void followersOf(const std::string& text);
    void followingOf(const std::string& text);
    void commentersOf(const std::string& text);
    void likersOfPost(const std::string& text);
    void commentersOfPost(const std::string& text);
    void likersOf(const std::string& text);
    void bio(const std::string& text);
    void skipRefreshElements(bool on);
    void commentStartTime(const boost::optional<std::chrono::system_clock::time_point>& time);
    void commentEndTime(const boost::optional<std::chrono::system_clock::time_point>& time);
    void userNames(const std::vector<std::string>& list);
    // Empty names are not added.
    void addUserName(const std::string& name);
    void leaveLanguages(const std::vector<std::string>& list);
    // Empty codes are not added.
    void addLeaveLanguages(const std::string& language);

private:
    struct Values;
    std::unique_ptr<Values> values_;
};

// The reader a document's "version" asks for.
boost::shared_ptr<SearchTaskUsersSettings> createSearchTaskUsersSettings(const nlohmann::json& document);

class SearchTaskCheckUserSettings : public SearchTaskSettings
{
public:
    static boost::shared_ptr<SearchTaskCheckUserSettings> create(const nlohmann::json& document);
    static boost::shared_ptr<SearchTaskCheckUserSettings> create(const std::string& text);
    static boost::shared_ptr<SearchTaskCheckUserSettings> create(const char* text)
    {
        return create(std::string(text));
    }

    int version() const override { return 4; }
    std::string className() const override { return "SearchTaskCheckUserSettings"; }
    int type() const override { return 3; }
    void toJson(nlohmann::json& out) const override;
    // Always null.
    const nlohmann::json& metadata() const override;

    virtual std::string username() const = 0;
};

// Only the name is kept; the rest of the criteria are fixed: one result, no
// activity check, no classification, no texts.
class SearchTaskCheckUserSettingsSetter : public SearchTaskCheckUserSettings
{
public:
    static boost::shared_ptr<SearchTaskCheckUserSettingsSetter> create();

    std::string title() const override { return std::string(); }
    std::string description() const override { return std::string(); }
    std::string fullDescription() const override { return std::string(); }
    int maxResultCount() const override { return 1; }
    bool checkActivity() const override { return false; }
    bool classificate() const override { return false; }
    std::string username() const override { return username_; }

    void username(const std::string& name) { username_ = name; }

private:
    std::string username_;
};

boost::shared_ptr<SearchTaskCheckUserSettings>
createSearchTaskCheckUserSettings(const nlohmann::json& document);

class CreateSearchTask
{
public:
    // A task over the settings that resumes from state, under its stored id
    // when it has one; neither started nor registered. Null settings are
    // logged and give null.
    static boost::shared_ptr<SearchTask> create(const boost::shared_ptr<SearchServices>& core,
                                                const boost::shared_ptr<Account>& account,
                                                const boost::shared_ptr<SearchTaskSettings>& settings,
                                                const KeyValueMap& state,
                                                const boost::optional<boost::uuids::uuid>& id = boost::none);
};

} // namespace instagramcommunity
} // namespace velquor
