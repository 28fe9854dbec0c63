/*
 * Turns search settings into a runnable task by stacking search stages on one another. The
 * settings' type picks a post source, a user source or a one-off user check, and the source
 * functions also fill in the bounds for the filter. Around the source go the filter, an optional
 * classification stage and a thumbnail stage; a driver runs the top stage and a database-backed
 * task wraps the driver. The same saved state is given to the source, the filter, the driver and
 * the task, so a search can resume in those layers.
 */
#include <velquor/instagramcommunity/services/search/SearchTaskSettings.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include <boost/format.hpp>

#include <velquor/Log.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/SearchServices.h>
#include <velquor/instagramcommunity/services/geo/GeoBoundary.h>
#include <velquor/instagramcommunity/services/search/CheckUserAsync.h>
#include <velquor/instagramcommunity/services/search/GetUsersListAsync.h>
#include <velquor/instagramcommunity/services/search/SearchAsyncClassificator.h>
#include <velquor/instagramcommunity/services/search/SearchAsyncDownloadThumbnail.h>
#include <velquor/instagramcommunity/services/search/SearchAsyncFilter.h>
#include <velquor/instagramcommunity/services/search/SearchPhotosAsync.h>
#include <velquor/instagramcommunity/services/search/SearchPhotosAsync3.h>
#include <velquor/instagramcommunity/services/search/SearchPostsTraversalAsync.h>
#include <velquor/instagramcommunity/services/search/SearchTask.h>
#include <velquor/instagramcommunity/services/search/SearchTaskAsync.h>
#include <velquor/instagramcommunity/services/search/SearchTaskDb.h>
#include <velquor/instagramcommunity/services/search/SearchUsersAsyncModerate.h>
#include <velquor/instagramcommunity/services/search/SearchUsersByBioAsync.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// An unset bound stays unset instead of turning into 0, which keeps "no limit" apart from a limit
// of zero.
template <class T> boost::optional<std::int32_t> signedBound(const boost::optional<T>& value)
{
    return value ? boost::optional<std::int32_t>(static_cast<std::int32_t>(*value)) : boost::none;
}

// Whole seconds since 1970, rounded toward zero.
std::string wholeSeconds(std::chrono::system_clock::time_point time)
{
    // The cast drops the fraction: 1999 ms after 1970 gives "1", and 500 ms before it gives "0".
    return std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count());
}

// The bounds on the user (a post's owner) that both kinds of criteria have.
template <class Criteria> void userBounds(const Criteria& criteria, SearchAsyncFilter::Settings& bounds)
{
    bounds.minFollowersCount = criteria.minFollowersCount();
    bounds.maxFollowersCount = criteria.maxFollowersCount();
    bounds.minFollowsCount = criteria.minFollowsCount();
    bounds.maxFollowsCount = criteria.maxFollowsCount();
    bounds.gender = criteria.leaveGender();
    bounds.languages = criteria.leaveLanguages();
}

// Picks the source for a post search and fills in the bounds for its owner, likes and comments. A
// user name selects that user's posts; without one, hashtags, locations and an area are searched
// together.
boost::shared_ptr<SearchAsyncBase> postSource(const boost::shared_ptr<SearchServices>& core,
                                              const boost::shared_ptr<Account>& account,
                                              const SearchTaskPostSettings& criteria,
                                              const KeyValueMap& state, SearchAsyncFilter::Settings& bounds)
{
    userBounds(criteria, bounds);
    bounds.minLikesCount = signedBound(criteria.minLikesCount());
    bounds.maxLikesCount = signedBound(criteria.maxLikesCount());
    bounds.minCommentsCount = signedBound(criteria.minCommentsCount());
    bounds.maxCommentsCount = signedBound(criteria.maxCommentsCount());
    if (!criteria.username().empty())
    {
        // A user name cannot be combined with a hashtag, location or area. The mix is refused with
        // an exception rather than dropping one of the criteria unnoticed.
        if (!criteria.hashtags().empty() || !criteria.locations().empty() || !criteria.within().isEmpty())
        {
            core->log()->write(LogLevel::Trace, "CreateSearchTask::create: invalid argument");
            throw std::invalid_argument("CreateSearchTask: invalid argument");
        }
        return SearchPhotosAsync::create(core, account, criteria.username(), criteria.date(), state);
    }
    return SearchPhotosAsync3::create(core, account, criteria.hashtags(), criteria.locations(),
                                      criteria.within(), criteria.date(), state);
}

// Picks the source for a user search. Criteria are tried in a fixed order and the rest are
// ignored: with both followersOf and bio set, the search goes through the followers and the bio
// text plays no part. Reordering the branches changes what such settings find. Returns null if no
// criterion is set.
boost::shared_ptr<SearchAsyncBase> userSource(const boost::shared_ptr<SearchServices>& core,
                                              const boost::shared_ptr<Account>& account,
                                              const SearchTaskUsersSettings& criteria,
                                              const KeyValueMap& state, SearchAsyncFilter::Settings& bounds)
{
    userBounds(criteria, bounds);

    const bool checkActivity = criteria.checkActivity();
    // Holds a key just for the ends of the comment period that are set, so an open end stays open.
    // It is passed on by the two commenter searches; the other sources do not get it.
    KeyValueMap window;
    if (const auto start = criteria.commentStartTime())
        window.set("commentStartTime", wholeSeconds(*start));
    if (const auto end = criteria.commentEndTime())
        window.set("commentEndTime", wholeSeconds(*end));
    const std::chrono::nanoseconds noPause(0);

    boost::shared_ptr<SearchAsyncBase> source;
    // The first criterion given chooses the source.
    if (!criteria.commentersOf().empty())
        source = SearchPostsTraversalAsync::create(core, account, criteria.commentersOf(), 1, checkActivity,
                                                   window, state);
    else if (!criteria.followersOf().empty())
        source = SearchUsersAsyncModerate::create(core, account, "followers:" + criteria.followersOf(),
                                                  checkActivity, state, noPause);
    else if (!criteria.followingOf().empty())
        source = SearchUsersAsyncModerate::create(core, account, "following:" + criteria.followingOf(),
                                                  checkActivity, state, noPause);
    else if (!criteria.userNames().empty())
        source = GetUsersListAsync::create(core, account, criteria.userNames(), state);
    else if (!criteria.likersOfPost().empty())
        source = SearchUsersAsyncModerate::create(core, account, "likersofpost:" + criteria.likersOfPost(),
                                                  checkActivity, state, noPause);
    else if (!criteria.commentersOfPost().empty())
        source =
            SearchUsersAsyncModerate::create(core, account, "commentersofpost:" + criteria.commentersOfPost(),
                                             checkActivity, window, state, noPause);
    else if (!criteria.likersOf().empty())
        source =
            SearchPostsTraversalAsync::create(core, account, criteria.likersOf(), 2, checkActivity, state);
    else if (!criteria.bio().empty())
        source = SearchUsersByBioAsync::create(core, account, criteria.bio(), state);
    // Has to come after the choice, since it is applied to whichever source was made; with no
    // criterion there is none to apply it to.
    if (source && criteria.skipRefreshElements())
        source->applySettings(KeyValueMap().set("disable_user_update", "1"));
    return source;
}

} // namespace

// Returns null for null settings, an unknown type or user criteria that name no source, so callers
// must test the result. A null core throws, and so does a post search with conflicting criteria.
boost::shared_ptr<SearchTask> CreateSearchTask::create(const boost::shared_ptr<SearchServices>& core,
                                                       const boost::shared_ptr<Account>& account,
                                                       const boost::shared_ptr<SearchTaskSettings>& settings,
                                                       const KeyValueMap& state,
                                                       const boost::optional<boost::uuids::uuid>& id)
{
    if (!core)
        throw std::runtime_error("");
    // A null account is let through here; the placeholder keeps the log lines below from reading
    // through a null pointer.
    const std::string accountName = account ? account->userName() : std::string("__null__");
    if (!settings)
    {
        core->log()->write(LogLevel::Error,
                           boost::format("CreateSearchTask::create: account: %1%, null settings") %
                               accountName);
        return boost::shared_ptr<SearchTask>();
    }
    // The text serves twice: it is logged, and the concrete settings object for the type is built
    // by parsing it again. A field that serialize() leaves out would therefore not reach the
    // source functions.
    const std::string text = settings->serialize();
    core->log()->write(LogLevel::Trace, boost::format("CreateSearchTask::create: account: %1%, json: %2%") %
                                            accountName % text);

    // Passed by reference into the source functions, which must run before the filter is created
    // from it.
    SearchAsyncFilter::Settings bounds;
    boost::shared_ptr<SearchAsyncBase> source;
    // Type 1 searches posts, 2 searches users and 3 checks one user. Type 3 returns from within
    // the switch and skips the stages built below.
    switch (settings->type())
    {
    case 1:
        source = postSource(core, account, *SearchTaskPostSettings::create(text), state, bounds);
        break;
    case 2:
        source = userSource(core, account, *SearchTaskUsersSettings::create(text), state, bounds);
        break;
    case 3:
    {
        const boost::shared_ptr<SearchTaskCheckUserSettings> criteria =
            SearchTaskCheckUserSettings::create(text);
        const boost::shared_ptr<CheckUserAsync> check =
            CheckUserAsync::create(core, account, criteria->username());
        // A one-off check: no filter, no thumbnails, nothing stored.
        return SearchTask::create(SearchTaskAsync::create(core, account, criteria, check,
                                                          boost::shared_ptr<SearchResultFilter>(), state));
    }
    default:
        break;
    }
    // Reached with no source for an unknown type, or for a user search without any criterion.
    if (!source)
        return boost::shared_ptr<SearchTask>();

    // Zero or less means no limit was asked for, so the filter keeps its default. A value of 50
    // sets maxResults to 50.
    if (settings->maxResultCount() > 0)
        bounds.maxResults = settings->maxResultCount();
    const boost::shared_ptr<SearchAsyncFilter> filter =
        SearchAsyncFilter::create(core, account, bounds, state, source);
    // Each stage wraps the one before, so results travel source, filter, classification,
    // thumbnail. With classification above the filter, refreshes for it are made just for results
    // the filter passes on.
    boost::shared_ptr<SearchAsyncBase> top = filter;
    if (settings->classificate())
        top = SearchAsyncClassificator::create(core, account, top);
    top = SearchAsyncDownloadThumbnail::create(core, account, top);
    // The same filter object under its other interface. The driver and the stored task need it
    // directly because top by now points to an outer stage.
    const boost::shared_ptr<SearchResultFilter> counter = filter;
    const boost::shared_ptr<SearchTaskAsync> driver =
        SearchTaskAsync::create(core, account, settings, top, counter, state);
    const boost::shared_ptr<SearchTask> task =
        SearchTask::create(SearchTaskDb::create(core, account, driver, counter, id, state));
    // The stage added above does the work within the chain; the task itself has to be told
    // separately, once it exists.
    if (settings->classificate())
        task->enableClassification();
    return task;
}

} // namespace instagramcommunity
} // namespace velquor
