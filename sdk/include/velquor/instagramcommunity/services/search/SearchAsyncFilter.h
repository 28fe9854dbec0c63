#pragma once

// The stage right above a source: for each request it takes one result from
// the stage below, brings its user or post up to date when a bound needs
// data not known yet, passes it on only when it meets every bound, counts
// the distinct results passed on and answers "finished" once the count has
// reached the maximum. A rejected result is answered with an empty result
// and no error. With empty settings it only counts, skips no result and
// applies the maximum. It is also the task's counting face.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/KeyValueMap.h>
#include <velquor/instagramcommunity/accounts/SearchAsyncBase.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>

namespace velquor
{
namespace instagramcommunity
{

class Account;
class WorkerServices;
class Photo;
class User;

class SearchAsyncFilter : public boost::enable_shared_from_this<SearchAsyncFilter>,
                          public SearchAsyncBase,
                          public SearchResultFilter
{
public:
    // Every bound is inclusive; an unset one constrains nothing.
    struct Settings
    {
        boost::optional<std::int32_t> minLikesCount;
        boost::optional<std::int32_t> maxLikesCount;
        boost::optional<std::int32_t> minCommentsCount;
        boost::optional<std::int32_t> maxCommentsCount;
        // For a post: its owner's counts.
        boost::optional<std::uint32_t> minFollowersCount;
        boost::optional<std::uint32_t> maxFollowersCount;
        boost::optional<std::uint32_t> minFollowsCount;
        boost::optional<std::uint32_t> maxFollowsCount;
        // Unset: no maximum.
        boost::optional<std::int32_t> maxResults;
        boost::optional<Gender> gender;
        // The classified language must be one of these (exact, case
        // sensitive); empty accepts any.
        std::vector<std::string> languages;
    };

    // What matching knows of a user and of a post.
    struct UserInfo
    {
        boost::optional<std::uint32_t> followersCount;
        boost::optional<std::uint32_t> followsCount;
        boost::optional<Gender> gender;
        std::string language;
    };
    struct PhotoInfo
    {
        boost::optional<std::int32_t> likesCount;
        boost::optional<std::int32_t> commentsCount;
    };

    // The state key of the count: "search.filter.resultsCount".
    static const char* const kResultsCountKey;

    // Reads the count from state ("" or missing: 0); a value that is not a
    // 32-bit decimal integer throws boost::bad_lexical_cast. inner must not
    // be null.
    static boost::shared_ptr<SearchAsyncFilter> create(const boost::shared_ptr<WorkerServices>& core,
                                                       const boost::shared_ptr<Account>& account,
                                                       const Settings& settings, const KeyValueMap& state,
                                                       const boost::shared_ptr<SearchAsyncBase>& inner);
    ~SearchAsyncFilter() override;

    int maxResults() const override;
    // Any value, 0 and negative ones included.
    void maxResults(int n) override;
    int currentResultsCount() const override;
    bool add(const boost::shared_ptr<SearchResult>& result) override;

    // Matching, pure functions of their arguments.
    static bool isMatch(const Settings& settings, const boost::shared_ptr<SearchResult>& result);
    static bool isMatchUser(const Settings& settings, const boost::shared_ptr<User>& user);
    static bool isMatchPhoto(const Settings& settings, const boost::shared_ptr<Photo>& photo);
    static bool isMatch(const UserInfo& user, const PhotoInfo& photo, const Settings& settings);
    static bool checkGender(const boost::optional<Gender>& expected, const boost::optional<Gender>& actual);
    static bool checkLanguages(const std::vector<std::string>& languages, const std::string& language);
    static bool needUpdateUser(const Settings& settings, const boost::shared_ptr<User>& user);
    static bool needUpdatePhoto(const Settings& settings, const boost::shared_ptr<Photo>& photo);

protected:
    SearchAsyncFilter(const boost::shared_ptr<WorkerServices>& core,
                      const boost::shared_ptr<Account>& account, const Settings& settings,
                      const KeyValueMap& state, const boost::shared_ptr<SearchAsyncBase>& inner);

    // Restarts the stage below and the count; results seen before stay
    // known, so they pass again but are not counted again.
    void restartImpl() override;
    // Posts the request to the engine main thread; false once the engine is
    // gone (or without a stage below).
    bool continueProcessImpl(const Callback& callback) override;
    void writeStateImpl(KeyValueMap& state) const override;
    void applySettingsImpl(const KeyValueMap& settings) override;

private:
    struct CoroContext;

    void process(const Callback& callback);
    void filter(const boost::shared_ptr<CoroContext>& context, const Callback& callback);
    void finishResult(const boost::shared_ptr<SearchResult>& result, const boost::system::error_code& error,
                      bool finished, const Callback& callback);
    bool addImpl(const boost::shared_ptr<SearchResult>& result);

    const boost::weak_ptr<WorkerServices> core_;
    const boost::shared_ptr<Account> account_;
    const boost::shared_ptr<SearchAsyncBase> inner_;
    // Guards the maximum and the identifiers seen.
    mutable std::mutex mutex_;
    Settings settings_;
    std::atomic<int> resultsCount_{0};
    std::set<std::string> seen_;
};

} // namespace instagramcommunity
} // namespace velquor
