/*
 * Searches Instagram posts by user, hashtag or place and hands them to a callback one at a time.
 * The create overloads settle the kind of search, the query and the filters; run is a stackless
 * coroutine that fetches the front page, the subject's page and then page after page of posts.
 * send builds the request for the current stage, readApart parses an answer on another executor
 * and re-enters the coroutine, and accept filters the posts. Because run leaves at each yield,
 * whatever must outlast a step lives in members.
 */
#include <velquor/instagramcommunity/services/search/SearchPhotosAsync.h>

#include "../../../details/MakeSharedHelper.h"

#include <boost/asio/coroutine.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include "records/details/PhotoImpl.h"
#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/Redaction.h>
#include <velquor/Utils.h>
#include <velquor/ZqString.h>
#include <velquor/http/HttpRequestPerform.h>
#include <velquor/instagram/GraphQueries.h>
#include <velquor/instagram/Readers.h>
#include <velquor/instagram/Redact.h>
#include <velquor/instagram/RequestBuilders.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/accounts/ICHttpRequestPerform.h>
#include <velquor/instagramcommunity/accounts/ListPredicates.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/records/Photo.h>

#include "services/details/AsciiText.h"

#include <boost/asio/yield.hpp>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

using instagram::SearchPhotosType;

const char* const kSearchPhotosAsyncCategory = "SearchPhotosAsync";

enum RequestKind
{
    FrontPage = 0,
    SubjectPage = 1,
    PostsPage = 2,
};

// '#' counts as blank here, so a tag typed as "#cat" is stored as "cat".
bool isTrimmed(char c)
{
    return c == ' ' || c == '#' || c == '\t' || c == '\n';
}

} // namespace

// The constructor reads the position under this key and writeStateImpl stores it there; a changed
// value would lose the place of searches saved before.
const char* const SearchPhotosAsync::kLastIdKey = "search.photos.lastId";
const char* const SearchPhotosAsync::kIgnoreBlackList = "ignore_black_list";

// Splits at commas, trims each piece and drops those left empty: " #cat, ,dog" gives "cat" and
// "dog". Order is kept, which matters because a tag search takes the first tag.
std::vector<std::string> SearchPhotosAsync::parseHashtags(const std::string& text)
{
    std::vector<std::string> tags;
    std::string::size_type begin = 0;
    // The bound is inclusive, and end + 1 steps past size() after the last piece: for "a,b" begin
    // goes 0, 2, 4.
    while (begin <= text.size())
    {
        std::string::size_type end = text.find(',', begin);
        if (end == std::string::npos)
            end = text.size();
        std::string::size_type first = begin, last = end;
        while (first < last && isTrimmed(text[first]))
            ++first;
        while (last > first && isTrimmed(text[last - 1]))
            --last;
        if (first < last)
            tags.push_back(text.substr(first, last - first));
        begin = end + 1;
    }
    return tags;
}

// Reads the kind from the prefix: "loc:123" searches place 123, "#cat" the tag "cat", anything
// else a user name. An empty query or a bare "#" still creates a search; it is run that rejects
// the empty query_.
boost::shared_ptr<SearchPhotosAsync>
SearchPhotosAsync::create(const boost::shared_ptr<WorkerServices>& core,
                          const boost::shared_ptr<Account>& account, const std::string& query,
                          std::chrono::system_clock::time_point dateLimit, const KeyValueMap& state)
{
    const auto source = velquor::details::makeShared<SearchPhotosAsync>(core, account, dateLimit, state);
    if (stage::asciiIStartsWith(query, "loc:"))
    {
        source->type_ = SearchPhotosType::Location;
        source->query_ = query.substr(4);
        source->location_.id = source->query_;
    }
    else if (!query.empty() && query[0] == '#')
    {
        source->type_ = SearchPhotosType::Tag;
        source->query_ = query.substr(1);
        source->hashtags_.insert(source->query_);
    }
    else
    {
        source->type_ = SearchPhotosType::User;
        source->query_ = query;
    }
    return source;
}

// Takes the criteria separately, in the priority user name, place, hashtags. What does not become
// the query stays as a filter for accept: a user name given with tags "cat,dog" reads that user's
// posts and keeps those carrying either tag.
boost::shared_ptr<SearchPhotosAsync>
SearchPhotosAsync::create(const boost::shared_ptr<WorkerServices>& core,
                          const boost::shared_ptr<Account>& account, const std::string& userName,
                          const std::string& hashtagsText, const instagram::SimpleLocation& location,
                          std::chrono::system_clock::time_point dateLimit, const KeyValueMap& state)
{
    const auto source = velquor::details::makeShared<SearchPhotosAsync>(core, account, dateLimit, state);
    const std::vector<std::string> tags = parseHashtags(hashtagsText);
    if (!userName.empty() || !location.id.empty())
    {
        source->type_ = userName.empty() ? SearchPhotosType::Location : SearchPhotosType::User;
        source->query_ = userName.empty() ? location.id : userName;
        source->location_ = location;
        source->hashtags_.insert(tags.begin(), tags.end());
    }
    else
    {
        // The first tag becomes the query and the rest are dropped, since accept does not filter
        // tag searches. With no tag query_ stays empty and run ends with invalid_argument.
        source->type_ = SearchPhotosType::Tag;
        if (!tags.empty())
        {
            source->query_ = tags.front();
            source->hashtags_.insert(tags.front());
        }
    }
    return source;
}

// A stored position goes into both cursors, so a state written before the first post is delivered
// still holds it. Members are initialised in declaration order, so nextCursor_ has to be declared
// before savedCursor_.
SearchPhotosAsync::SearchPhotosAsync(const boost::shared_ptr<WorkerServices>& core,
                                     const boost::shared_ptr<Account>& account,
                                     std::chrono::system_clock::time_point dateLimit,
                                     const KeyValueMap& state)
    : SearchPagedAsync(core, account), dateLimit_(dateLimit), nextCursor_(state.get(kLastIdKey)),
      savedCursor_(nextCursor_)
{
}

SearchPhotosAsync::~SearchPhotosAsync() = default;

// Clears savedCursor_ too, as otherwise a state written straight after the restart would still
// point into the old pass.
void SearchPhotosAsync::restartImpl()
{
    SearchPagedAsync::restartImpl();
    nextCursor_.clear();
    savedCursor_.clear();
    emptyPages_ = 0;
    retryStep_ = false;
}

// Stores savedCursor_ because it moves with each delivered post, while nextCursor_ changes once
// per page.
void SearchPhotosAsync::writeStateImpl(KeyValueMap& state) const
{
    state.set(kLastIdKey, savedCursor_);
}

// A missing key reads as 0, which leaves the ignore list in force.
void SearchPhotosAsync::applySettingsImpl(const KeyValueMap& settings)
{
    ignoreBlackList_ = settings.getValueOr(kIgnoreBlackList, 0) != 0;
}

void SearchPhotosAsync::handle(const Callback& callback, const boost::shared_ptr<Photo>& photo,
                               const boost::system::error_code& error, bool finished)
{
    if (callback)
        callback(SearchResult::create(photo), error, finished);
}

void SearchPhotosAsync::stepFailed(const WorkerServices& core, const std::string& diagnostic)
{
    core.log()->write(LogLevel::Trace, kSearchPhotosAsyncCategory,
                      boost::format("SearchPhotosAsync::performStep: exception %1%") % diagnostic);
}

// Each call runs to the next yield and returns; the following call continues behind it. A return
// without a yield ends the coroutine, so calls after finish do nothing. The yields expand to case
// labels of a switch, hence no initialised local may be in scope across one: loop counters are
// members and locals sit in inner braces.
void SearchPhotosAsync::run(const boost::shared_ptr<WorkerServices>& core, const Callback& callback)
{
    reenter(*coroutine_)
    {
        if (query_.empty())
        {
            core->log()->write(LogLevel::Error, kSearchPhotosAsyncCategory,
                               "SearchPhotosAsync::process: empty query");
            finish(callback, make_error_code(error::general::invalid_argument));
            return;
        }
        // Only a real user name goes into a profile's address.
        if (type_ == SearchPhotosType::User && !isValidUserName(query_))
        {
            core->log()->write(LogLevel::Error, kSearchPhotosAsyncCategory,
                               "SearchPhotosAsync::process: invalid user name");
            finish(callback, make_error_code(error::general::invalid_argument));
            return;
        }
        for (requestKind_ = FrontPage;;)
        {
            // One request, sent again at the next step while the site
            // refuses it in a way worth repeating.
            for (;;)
            {
                retryStep_ = false;
                yield send(core, callback);
                if (!response_.error)
                    break;
                logHttpError(core, request_, response_.error);
                // Errors that isInstagramError does not recognise end the search. The others are
                // reported with finished false, and the next step repeats the request, since
                // requestKind_ and nextCursor_ are unchanged.
                if (!isInstagramError(response_.error))
                {
                    finish(callback, response_.error);
                    return;
                }
                retryStep_ = true;
                yield handle(callback, nullptr, response_.error, false);
            }

            // The front page's content is not read; a successful answer is enough to go on.
            if (requestKind_ == FrontPage)
            {
                requestKind_ = SubjectPage;
                continue;
            }
            if (requestKind_ == SubjectPage)
            {
                yield readApart(callback, &SearchPhotosAsync::readSubject);
                if (parseFailure_)
                {
                    finish(callback, make_error_code(error::instagram::parse_error));
                    return;
                }
                // A private profile is readable if the account follows it or owns it. With no
                // account the owner test fails.
                if (type_ == SearchPhotosType::User && queryDescription_.isPrivate &&
                    !queryDescription_.followedByMe &&
                    !(account_ && stage::asciiIEquals(queryDescription_.name, account_->userName())))
                {
                    finish(callback, make_error_code(error::instagram::no_access_to_private_data));
                    return;
                }
                // Chooses the id for the posts requests. A tag is its own id, and a place falls
                // back to the queried id. A user name cannot stand in for an id, so a subjectId_
                // still empty ends the search below. The page's spelling of the name replaces
                // query_ for later requests and for accept.
                if (type_ == SearchPhotosType::Location)
                    subjectId_ = queryDescription_.id.empty() ? query_ : queryDescription_.id;
                else if (type_ == SearchPhotosType::Tag)
                    subjectId_ = query_;
                else
                {
                    if (!queryDescription_.id.empty())
                        subjectId_ = queryDescription_.id;
                    if (!queryDescription_.name.empty())
                        query_ = queryDescription_.name;
                }
                if (subjectId_.empty())
                {
                    core->log()->write(LogLevel::Error, kSearchPhotosAsyncCategory,
                                       "SearchPhotosAsync::process: invalid id");
                    finish(callback, make_error_code(error::instagram::parse_error));
                    return;
                }
                requestKind_ = PostsPage;
                continue;
            }

            yield readApart(callback, &SearchPhotosAsync::readPage);

            pageHadRecentPost_ = false;
            // The loop is left after each delivered post and resumed at the next. Rejected posts
            // do not yield, so one step may pass over several.
            for (currentPost_ = 0; currentPost_ < posts_.size(); ++currentPost_)
            {
                {
                    instagram::InstagramElementDescription& post = posts_[currentPost_];
                    const std::int64_t limit = unixTimestamp(dateLimit_);
                    // A limit at or before the epoch means no limit, and a post without a usable
                    // time counts as recent. With limit 1000 a post taken at 999 is skipped and
                    // one at 1000 is kept.
                    if (limit > 0 && post.takenAt && *post.takenAt > 0 && *post.takenAt < limit)
                        continue;
                    // Set before accept, so a page whose posts are recent but all filtered out
                    // does not end the search.
                    pageHadRecentPost_ = true;
                    if (!accept(core, post))
                        continue;
                }
                // Delivers one post per step. savedCursor_ moves before the callback is queued, so
                // a state written from the callback already names this post.
                yield
                {
                    const instagram::InstagramElementDescription& post = posts_[currentPost_];
                    savedCursor_ = post.id;
                    const boost::shared_ptr<Photo> photo =
                        Photo::create(PhotoImpl::create(core, account_, post, true));
                    core->executor().runAsync(
                        [callback, photo] { handle(callback, photo, boost::system::error_code(), false); });
                }
            }

            // Posts that are all older than the limit end the search normally. A page without
            // posts, which is also how a failed parse looks, is tolerated once; a second in a row
            // ends the search.
            if (!posts_.empty())
            {
                emptyPages_ = 0;
                if (!pageHadRecentPost_)
                {
                    finish(callback, boost::system::error_code());
                    return;
                }
            }
            else
            {
                pageHadRecentPost_ = true;
                if (++emptyPages_ >= 2)
                {
                    finish(callback, boost::system::error_code());
                    return;
                }
            }

            // A missing flag is an error, while a flag of false is the regular end.
            if (!pageInfo_.hasNextPage)
            {
                finish(callback, make_error_code(error::instagram::parse_error));
                return;
            }
            if (!*pageInfo_.hasNextPage)
            {
                finish(callback, boost::system::error_code());
                return;
            }
            // A missing cursor and the text "null" are treated alike: the id of the last post read
            // takes their place, so after a last post "17_5" the next request carries "17_5".
            nextCursor_ = pageInfo_.endCursor ? *pageInfo_.endCursor : std::string("null");
            if (stage::asciiIEquals(nextCursor_, "null"))
                nextCursor_ = posts_.empty() ? std::string() : posts_.back().id;
            if (nextCursor_.empty())
            {
                // An empty page with no cursor: asking again without one
                // would start over at the first page, and so for ever.
                core->log()->write(LogLevel::Debug, kSearchPhotosAsyncCategory,
                                   "SearchPhotosAsync::process: a next page without a cursor");
                finish(callback, boost::system::error_code());
                return;
            }
            // The page is fully delivered, so the saved position moves on to the next one.
            savedCursor_ = nextCursor_;
        }
    }
}

// Builds request_ for the current stage and leaves the sending to the base class. A repeated step
// comes through here too, so it is rebuilt with the account's present cookies.
void SearchPhotosAsync::send(const boost::shared_ptr<WorkerServices>& core, const Callback& callback)
{
    const http::HttpCookies cookies = account_ ? account_->cookies() : http::HttpCookies();
    switch (requestKind_)
    {
    case FrontPage:
        request_ = prepareSimpleGetPageRequest(core->options().site.root, cookies);
        break;
    case SubjectPage:
        request_ = prepareSimpleGetPageRequest(
            instagram::makeSearchPhotosReferer(core->options().site, type_, query_), cookies);
        break;
    default:
        request_ = instagram::makeSearchPhotosRequest(core->options().site, core->getInternalSettings(),
                                                      cookies, subjectId_, query_, nextCursor_, type_);
        core->log()->write(LogLevel::Trace, kSearchPhotosAsyncCategory,
                           boost::format("SearchPhotos::performStep: url: %1%") % request_.url);
        break;
    }
    SearchPagedAsync::send(core, callback);
}

// Runs a reading method on the processing executor, then queues process to resume run. The task
// owns self but locks the services anew; if they are gone, the search stops without a callback.
// The reading writes members without a lock, which relies on run having yielded and being resumed
// after the reading returns.
void SearchPhotosAsync::readApart(const Callback& callback,
                                  void (SearchPhotosAsync::*reading)(const WorkerServices&))
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<SearchPhotosAsync> self = this->self<SearchPhotosAsync>();
    core->executor().runProcessing(
        [self, callback, reading]
        {
            const boost::shared_ptr<WorkerServices> core = self->core_.lock();
            if (!core)
                return;
            ((*self).*reading)(*core);
            core->executor().runAsync([self, callback] { self->process(callback); });
        });
}

// Leaves its outcome in queryDescription_ or parseFailure_. It catches everything, since an
// escaping exception would skip the process call in readApart and the search would not go on.
void SearchPhotosAsync::readSubject(const WorkerServices& core)
{
    parseFailure_ = boost::exception_ptr();
    try
    {
        queryDescription_ = instagram::parseSearchPhotosHtmlResult(type_, response_.content);
    }
    catch (...)
    {
        parseFailure_ = boost::current_exception();
        core.log()->write(LogLevel::Error, kSearchPhotosAsyncCategory,
                          boost::format("SearchPhotosAsync::process exception: %1%\ncontent: %2%") %
                              boost::diagnostic_information(parseFailure_) %
                              instagram::redactTokens(quoteForLog(response_.content)));
    }
}

// Fills posts_ and pageInfo_ for run. A failure is logged and leaves posts_ empty, so run counts
// an empty page.
void SearchPhotosAsync::readPage(const WorkerServices& core)
{
    posts_.clear();
    try
    {
        const std::string& text = response_.content;
        if (type_ == SearchPhotosType::User)
            instagram::parseMediaJson(text, SearchPhotosType::User, posts_, pageInfo_);
        else
        {
            // The top posts follow the page's own; their paging is not ours.
            const bool tag = type_ == SearchPhotosType::Tag;
            std::vector<instagram::InstagramElementDescription> posts, top;
            // Tags and places have two lists in the same text, read one after the other. Local
            // vectors collect them, so posts_ receives both or nothing.
            instagram::parseMediaJson(text, tag ? SearchPhotosType::Tag : SearchPhotosType::Location, posts,
                                      pageInfo_);
            instagram::PageInfoDescription dropped;
            instagram::parseMediaJson(
                text, tag ? SearchPhotosType::TagTopPosts : SearchPhotosType::LocationTopPosts, top, dropped);
            posts.insert(posts.end(), top.begin(), top.end());
            posts_.swap(posts);
        }
    }
    catch (...)
    {
        posts_.clear();
        core.log()->write(LogLevel::Error, kSearchPhotosAsyncCategory,
                          boost::format("SearchPhotos::performStep: unexpected: %1%, content: %2%") %
                              boost::current_exception_diagnostic_information() %
                              instagram::redactTokens(quoteForLog(response_.content)));
    }
}

// Decides whether run delivers a post and fills gaps in an accepted one. post refers to an element
// of posts_, so the changes reach the Photo that run builds.
bool SearchPhotosAsync::accept(const boost::shared_ptr<WorkerServices>& core,
                               instagram::InstagramElementDescription& post) const
{
    if (!ignoreBlackList_ && isBlacklisted(*core, account_, post.ownerId))
    {
        core->log()->write(LogLevel::Trace, kSearchPhotosAsyncCategory,
                           boost::format("SearchPhotosAsync::performStep: user: %1% skipped because it is "
                                         "in the ignore list") %
                               post.ownerId);
        return false;
    }
    if (type_ == SearchPhotosType::Tag)
        return true;
    // A post that names no place passes; a different place is refused.
    if (!location_.id.empty() && post.location && post.location->id != location_.id)
        return false;
    // One matching tag is enough, whatever its case: wanted "Cat" and "dog" accept a caption
    // tagged "CAT".
    if (!hashtags_.empty())
    {
        std::set<std::wstring> wanted;
        for (const std::string& tag : hashtags_)
            wanted.insert(stage::asciiLowerCopy(utf8_to_wstring(tag)));
        bool found = false;
        for (const std::wstring& tag : instagram::extractTags(post.caption))
            found = found || wanted.count(stage::asciiLowerCopy(tag)) != 0;
        if (!found)
            return false;
    }
    // Values the search already knows stand in for missing ones. A place without a name is
    // replaced as a whole by location_.
    if (type_ == SearchPhotosType::User && post.ownerUserName.empty())
        post.ownerUserName = query_;
    if (type_ == SearchPhotosType::Location && (!post.location || post.location->name.empty()))
        post.location = location_;
    return true;
}

} // namespace instagramcommunity
} // namespace velquor

#include <boost/asio/unyield.hpp>
