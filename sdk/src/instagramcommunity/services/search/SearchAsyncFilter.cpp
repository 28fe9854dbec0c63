/*
 * Lets through the search results that fit the bounds in the settings and ends the search when
 * enough have been counted. A request goes from continueProcessImpl() to process(), which asks the
 * inner stage for one answer; filter() then has missing data of the post or user refreshed, judges
 * the result and hands it to finishResult(), which counts it and calls back. A refused result
 * comes back as an empty answer. resultsCount_ and seen_ last across requests, and the count is
 * part of the saved state.
 */
#include <velquor/instagramcommunity/services/search/SearchAsyncFilter.h>

#include "../../../details/MakeSharedHelper.h"

#include <algorithm>

#include <boost/lexical_cast.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// Known counts below zero mean nothing to an unsigned bound.
boost::optional<std::uint32_t> unsignedCount(const boost::optional<int>& count)
{
    // Cast directly, -1 would become 4294967295 and pass every minimum. As an unknown count it
    // fails when a bound is set.
    if (!count || *count < 0)
        return boost::none;
    return static_cast<std::uint32_t>(*count);
}

// Both bounds are inclusive, and an unknown value passes only when neither is set. With 100 and
// 500, the values 100 and 500 pass, while 501 and an unknown count do not.
template <class T>
bool withinBounds(const boost::optional<T>& value, const boost::optional<T>& min,
                  const boost::optional<T>& max)
{
    if (!value)
        return !min && !max;
    return (!max || *value <= *max) && (!min || *value >= *min);
}

SearchAsyncFilter::UserInfo userInfoOf(const boost::shared_ptr<User>& user)
{
    SearchAsyncFilter::UserInfo info;
    if (!user)
        return info;
    info.followersCount = unsignedCount(user->followersCount());
    info.followsCount = unsignedCount(user->followsCount());
    const KeyValueMap classification = user->classificationResults();
    info.gender = getGenderFromClassificationResult(classification);
    info.language = classification.get("whatLanguage");
    return info;
}

// The page itself for users and posts alike; no picture, no owner refresh.
RefreshSettings filterRefreshSettings()
{
    RefreshSettings settings;
    settings.downloadThumbnail = false;
    settings.refreshOwner = false;
    settings.userPage = 1;
    settings.postPage = 1;
    return settings;
}

} // namespace

// Where the filtering of one result stands; the refresh callbacks resume it.
struct SearchAsyncFilter::CoroContext
{
    // The place where filter() enters its switch. It only moves forward, so post and user are each
    // refreshed at most once per result, even when the refresh brings nothing new.
    enum Position
    {
        Start,
        WaitingPhoto,
        WaitingUser,
        Finished,
    };

    Position position = Start;
    boost::shared_ptr<SearchResult> result;
    boost::system::error_code error;
    bool finished = false;
};

const char* const SearchAsyncFilter::kResultsCountKey = "search.filter.resultsCount";

boost::shared_ptr<SearchAsyncFilter>
SearchAsyncFilter::create(const boost::shared_ptr<WorkerServices>& core,
                          const boost::shared_ptr<Account>& account, const Settings& settings,
                          const KeyValueMap& state, const boost::shared_ptr<SearchAsyncBase>& inner)
{
    return velquor::details::makeShared<SearchAsyncFilter>(core, account, settings, state, inner);
}

SearchAsyncFilter::SearchAsyncFilter(const boost::shared_ptr<WorkerServices>& core,
                                     const boost::shared_ptr<Account>& account, const Settings& settings,
                                     const KeyValueMap& state,
                                     const boost::shared_ptr<SearchAsyncBase>& inner)
    : core_(core), account_(account), inner_(inner), settings_(settings)
{
    // A state without the key starts at 0; text that is not a number makes lexical_cast throw, and
    // no stage is created.
    const std::string count = state.get(kResultsCountKey);
    resultsCount_ = count.empty() ? 0 : boost::lexical_cast<std::int32_t>(count);
}

SearchAsyncFilter::~SearchAsyncFilter() = default;

int SearchAsyncFilter::maxResults() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return settings_.maxResults.value_or(kNoMaximum);
}

// Takes effect with the next request, since process() reads the limit each time. A limit at or
// below the current count ends the search there.
void SearchAsyncFilter::maxResults(int n)
{
    std::lock_guard<std::mutex> lock(mutex_);
    settings_.maxResults = n;
}

int SearchAsyncFilter::currentResultsCount() const
{
    return resultsCount_;
}

// Registers an id without counting it. When the search finds it again, the result is still
// delivered but does not use up a place under the maximum.
bool SearchAsyncFilter::add(const boost::shared_ptr<SearchResult>& result)
{
    return addImpl(result);
}

bool SearchAsyncFilter::addImpl(const boost::shared_ptr<SearchResult>& result)
{
    if (!result || result->empty())
        return false;
    const std::string id = result->id();
    // The task layer registers stored results from its own thread.
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_.insert(id).second;
}

void SearchAsyncFilter::restartImpl()
{
    if (inner_)
        inner_->restart();
    // seen_ stays as it is, so ids met before the restart are not counted again.
    resultsCount_ = 0;
}

void SearchAsyncFilter::writeStateImpl(KeyValueMap& state) const
{
    if (inner_)
        inner_->writeState(state);
    // Stores the count and not the ids in seen_; a stage made from this state knows old ids only
    // once they are passed to add().
    state.set(kResultsCountKey, std::to_string(resultsCount_.load()));
}

void SearchAsyncFilter::applySettingsImpl(const KeyValueMap& settings)
{
    if (inner_)
        inner_->applySettings(settings);
}

bool SearchAsyncFilter::continueProcessImpl(const Callback& callback)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core || !inner_)
        return false;
    const boost::shared_ptr<SearchAsyncFilter> self = shared_from_this();
    core->executor().runAsync([self, callback] { self->process(callback); });
    return true;
}

void SearchAsyncFilter::process(const Callback& callback)
{
    // The limit is checked before asking: with a maximum of 50, a count of 49 asks once more, and
    // a count of 50 answers with the end without touching the inner stage.
    if (resultsCount_ < maxResults())
    {
        const boost::shared_ptr<SearchAsyncFilter> self = shared_from_this();
        inner_->continueProcess(
            [self, callback](const boost::shared_ptr<SearchResult>& result,
                             const boost::system::error_code& error, bool finished)
            {
                // One context per answer, shared with the refresh callbacks. It keeps the inner
                // stage's error and finished flag for the time after a wait.
                const auto context = boost::make_shared<CoroContext>();
                context->result = result;
                context->error = error;
                context->finished = finished;
                self->filter(context, callback);
            });
        return;
    }
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    core->executor().runAsync(
        [callback]
        {
            if (callback)
                callback(boost::shared_ptr<SearchResult>(), boost::system::error_code(), true);
        });
}

void SearchAsyncFilter::filter(const boost::shared_ptr<CoroContext>& context, const Callback& callback)
{
    const boost::shared_ptr<SearchAsyncFilter> self = shared_from_this();
    // The outcome of the refresh is ignored. After a failed one, values that were unknown stay so,
    // and isMatch() refuses the result if a bound needs them.
    const auto resume = [self, context, callback](const RefreshResult&) { self->filter(context, callback); };
    try
    {
        switch (context->position)
        {
        case CoroContext::Start:
            // An answer without a result has nothing to judge and is passed on with its error and
            // finished flag unchanged.
            if (!context->result)
                break;
            {
                const boost::shared_ptr<Photo> photo = context->result->photo();
                if (needUpdatePhoto(settings_, photo))
                {
                    // Set before the refresh starts: its callback may run before refreshData()
                    // returns, and would otherwise enter at Start and ask for the same refresh
                    // again.
                    context->position = CoroContext::WaitingPhoto;
                    photo->refreshData(filterRefreshSettings(), resume);
                    return;
                }
            }
            // The post is as current as it gets; now the result's own user.
            [[fallthrough]];
        case CoroContext::WaitingPhoto:
        {
            const boost::shared_ptr<User> user = context->result->user();
            if (needUpdateUser(settings_, user))
            {
                context->position = CoroContext::WaitingUser;
                user->refreshData(filterRefreshSettings(), resume);
                return;
            }
        }
            [[fallthrough]];
        case CoroContext::WaitingUser:
            if (!isMatch(settings_, context->result))
            {
                // Marked before the callback runs. If the callback throws, the handler below sees
                // Finished and does not answer the same request twice.
                context->position = CoroContext::Finished;
                finishResult(boost::shared_ptr<SearchResult>(), boost::system::error_code(), false, callback);
                return;
            }
            break;
        case CoroContext::Finished:
            return;
        }
    }
    catch (...)
    {
        // Filtering never holds a result back because of its own failure.
        if (context->position == CoroContext::Finished)
            return;
    }
    context->position = CoroContext::Finished;
    finishResult(context->result, context->error, context->finished, callback);
}

void SearchAsyncFilter::finishResult(const boost::shared_ptr<SearchResult>& result,
                                     const boost::system::error_code& error, bool finished,
                                     const Callback& callback)
{
    // Counts before calling back, so a request made from the callback already sees the new total.
    // A repeated id is delivered too, just not counted.
    if (addImpl(result))
        ++resultsCount_;
    if (callback)
        callback(result, error, finished);
}

// --- matching ---------------------------------------------------------------------

bool SearchAsyncFilter::needUpdateUser(const Settings& settings, const boost::shared_ptr<User>& user)
{
    if (!user)
        return false;
    // A refresh is asked for only where a filter in use needs a value the user does not have yet;
    // without such filters no request is spent.
    if ((settings.minFollowersCount || settings.maxFollowersCount) && !user->followersCount())
        return true;
    if ((settings.minFollowsCount || settings.maxFollowsCount) && !user->followsCount())
        return true;
    if (settings.gender && user->classificationOutdatedOrEmpty())
        return true;
    if (!settings.languages.empty())
        return user->classificationOutdatedOrEmpty();
    return false;
}

bool SearchAsyncFilter::needUpdatePhoto(const Settings& settings, const boost::shared_ptr<Photo>& photo)
{
    if (!photo)
        return false;
    const boost::shared_ptr<User> owner = photo->user();
    // Reading the post names its owner. A post known only by its code has an
    // owner record that names nobody.
    if (!owner || (owner->userName().empty() && owner->userId().empty()))
        return true;
    // From here on, reading the post is worth it only to name the owner. With missing follower
    // numbers to check, an owner known by id alone is read through the post; one with a user name
    // is not.
    if (!needUpdateUser(settings, owner))
        return false;
    return owner->userName().empty();
}

bool SearchAsyncFilter::isMatch(const Settings& settings, const boost::shared_ptr<SearchResult>& result)
{
    if (!result)
        return true;
    if (const boost::shared_ptr<Photo> photo = result->photo())
        return isMatchPhoto(settings, photo);
    return isMatchUser(settings, result->user());
}

bool SearchAsyncFilter::isMatchUser(const Settings& settings, const boost::shared_ptr<User>& user)
{
    if (!user)
        return true;
    // The empty PhotoInfo leaves likes and comments unknown, so with a minimum of 10 likes a plain
    // user result is refused.
    return isMatch(userInfoOf(user), PhotoInfo(), settings);
}

bool SearchAsyncFilter::isMatchPhoto(const Settings& settings, const boost::shared_ptr<Photo>& photo)
{
    PhotoInfo info;
    UserInfo owner;
    if (photo)
    {
        info.likesCount = photo->likesCount();
        info.commentsCount = photo->commentsCount();
        owner = userInfoOf(photo->user());
    }
    return isMatch(owner, info, settings);
}

// All conditions have to hold together; one that is not set lets any value pass.
bool SearchAsyncFilter::isMatch(const UserInfo& user, const PhotoInfo& photo, const Settings& settings)
{
    return withinBounds(user.followersCount, settings.minFollowersCount, settings.maxFollowersCount) &&
           withinBounds(user.followsCount, settings.minFollowsCount, settings.maxFollowsCount) &&
           withinBounds(photo.likesCount, settings.minLikesCount, settings.maxLikesCount) &&
           withinBounds(photo.commentsCount, settings.minCommentsCount, settings.maxCommentsCount) &&
           checkGender(settings.gender, user.gender) && checkLanguages(settings.languages, user.language);
}

bool SearchAsyncFilter::checkGender(const boost::optional<Gender>& expected,
                                    const boost::optional<Gender>& actual)
{
    if (!expected)
        return true;
    return actual && *expected == *actual;
}

bool SearchAsyncFilter::checkLanguages(const std::vector<std::string>& languages, const std::string& language)
{
    // The comparison is exact, so with only en in the list a user classified as EN is refused.
    return languages.empty() || std::find(languages.begin(), languages.end(), language) != languages.end();
}

} // namespace instagramcommunity
} // namespace velquor
