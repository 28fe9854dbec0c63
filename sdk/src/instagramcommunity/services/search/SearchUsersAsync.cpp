/*
 * Lists the followers or followed accounts of one Instagram user, or the likers or commenters of
 * one post, page by page. The constructor splits the query into a type and a name or short code;
 * run, a stackless coroutine, loads that target, then fetches and parses a page and delivers its
 * users one at a time. Asynchronous steps come back through process and go on from the last yield,
 * so whatever must outlive a step is kept in members. A result with finished false leaves the
 * search waiting for the caller to go on. The current page's cursor is the saved state.
 */
#include <velquor/instagramcommunity/services/search/SearchUsersAsync.h>

#include "../../../details/MakeSharedHelper.h"

#include <stdexcept>

#include <boost/asio/coroutine.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/lexical_cast.hpp>

#include "records/details/UserImpl.h"
#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/Redaction.h>
#include <velquor/Utils.h>
#include <velquor/instagram/GraphQueries.h>
#include <velquor/instagram/InternalSettigns.h>
#include <velquor/instagram/Readers.h>
#include <velquor/instagram/Redact.h>
#include <velquor/instagram/RequestBuilders.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/accounts/ListPredicates.h>
#include <velquor/instagramcommunity/accounts/RefreshHelper.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>

#include "services/details/AsciiText.h"

#include <boost/asio/yield.hpp>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const char* const kSearchUsersCategory = "SearchUsers";
const char* const kSearchUsersAsyncCategory = "SearchUsersAsync";

// A user whose last post is older than this is not active.
constexpr std::chrono::seconds kUsersActiveWithin{7 * 24 * 3600};

// One query prefix and the search type it selects. The colon belongs to the text, so cutting off
// that many characters leaves just the name or short code.
struct Prefix
{
    const char* text;
    SearchUsersAsync::Type type;
};

// The constructor tries these in order and takes the first match. No entry is the beginning of
// another, so the order does not matter until such an entry is added.
const Prefix kPrefixes[] = {
    {"following:", SearchUsersAsync::Following},
    {"followers:", SearchUsersAsync::Followers},
    {"likersofpost:", SearchUsersAsync::LikersOfPost},
    {"commentersofpost:", SearchUsersAsync::CommentersOfPost},
};

// An absent account is allowed and gives an empty cookie set.
http::HttpCookies cookiesOf(const boost::shared_ptr<Account>& account)
{
    return account ? account->cookies() : http::HttpCookies();
}

} // namespace

// Cursor of the page to resume at, written from savedCursor_ and read back by the constructor. Of
// the keys below, the two comment times are options read once at construction; the others are
// settings read in applySettingsImpl.
const char* const SearchUsersAsync::kLastIdKey = "search.users.lastId";
const char* const SearchUsersAsync::kIgnoreBlackList = "ignore_black_list";
const char* const SearchUsersAsync::kDisableUserUpdate = "disable_user_update";
const char* const SearchUsersAsync::kPagePause = "timeout_page_duration";
const char* const SearchUsersAsync::kPageSize = "query_page_size";
const char* const SearchUsersAsync::kCommentStart = "commentStartTime";
const char* const SearchUsersAsync::kCommentEnd = "commentEndTime";

// Passes an empty option map, so a search made this way has no time window for comments.
boost::shared_ptr<SearchUsersAsync> SearchUsersAsync::create(const boost::shared_ptr<WorkerServices>& core,
                                                             const boost::shared_ptr<Account>& account,
                                                             const std::string& query, bool checkActivity,
                                                             const KeyValueMap& state)
{
    return create(core, account, query, checkActivity, KeyValueMap(), state);
}

boost::shared_ptr<SearchUsersAsync> SearchUsersAsync::create(const boost::shared_ptr<WorkerServices>& core,
                                                             const boost::shared_ptr<Account>& account,
                                                             const std::string& query, bool checkActivity,
                                                             const KeyValueMap& options,
                                                             const KeyValueMap& state)
{
    return velquor::details::makeShared<SearchUsersAsync>(core, account, query, checkActivity, options,
                                                          state);
}

// The prefix is matched without regard to ASCII case and the rest is kept untrimmed:
// "Followers:some_name" gives the type Followers and the query_ "some_name". Without a known
// prefix neither member is assigned here, and run turns the query down before sending anything.
SearchUsersAsync::SearchUsersAsync(const boost::shared_ptr<WorkerServices>& core,
                                   const boost::shared_ptr<Account>& account, const std::string& query,
                                   bool checkActivity, const KeyValueMap& options, const KeyValueMap& state)
    : SearchPagedAsync(core, account), checkActivity_(checkActivity), nextCursor_(state.get(kLastIdKey)),
      savedCursor_(nextCursor_)
{
    for (const Prefix& prefix : kPrefixes)
        if (stage::asciiIStartsWith(query, prefix.text))
        {
            type_ = prefix.type;
            query_ = query.substr(std::char_traits<char>::length(prefix.text));
            break;
        }
    // Whole 64-bit seconds: a window past 2038 stays a window.
    if (const auto start = options.getOptional<long long>(kCommentStart))
        commentStart_ = *start;
    if (const auto end = options.getOptional<long long>(kCommentEnd))
        commentEnd_ = *end;
}

SearchUsersAsync::~SearchUsersAsync() = default;

void SearchUsersAsync::restartImpl()
{
    SearchPagedAsync::restartImpl();
    retryStep_ = false;
}

// Saves savedCursor_, which moves on only after a whole page has been gone through. A state taken
// in mid-page therefore resumes at the start of that page, and the users already handed out from
// it come again.
void SearchUsersAsync::writeStateImpl(KeyValueMap& state) const
{
    state.set(kLastIdKey, savedCursor_);
}

// A key that is absent leaves its member as it was, so settings can be applied piece by piece. For
// the two switches, a number other than 0 means on.
void SearchUsersAsync::applySettingsImpl(const KeyValueMap& settings)
{
    if (settings.exist(kIgnoreBlackList))
        ignoreBlackList_ = settings.getValueOr(kIgnoreBlackList, 0) != 0;
    if (settings.exist(kDisableUserUpdate))
        disableUserUpdate_ = settings.getValueOr(kDisableUserUpdate, 0) != 0;
    // In milliseconds: 1500 makes run wait one and a half seconds before a page. Zero or a
    // negative value means no wait.
    if (settings.exist(kPagePause))
        pagePause_ = std::chrono::milliseconds(static_cast<std::int64_t>(settings.getValueOr(kPagePause, 0)));
    if (settings.exist(kPageSize))
    {
        // The assignment comes after the conversion, so text that is not a number is logged and
        // pageSize_ keeps its former value. A failed conversion of one of the keys above leaves
        // this method as an exception instead.
        try
        {
            pageSize_ = settings.getValueOr(kPageSize, 0);
        }
        catch (const boost::bad_lexical_cast&)
        {
            if (const boost::shared_ptr<WorkerServices> core = core_.lock())
                core->log()->write(LogLevel::Error, kSearchUsersAsyncCategory,
                                   "applySettingsImpl: invalid value for setting 'query_page_size'");
        }
    }
}

// Reports one result and leaves the state of the search alone. It needs no object, so completion
// handlers can call it with just the callback they captured. A null user with finished false is a
// valid report: this step brought nobody, and error tells whether something went wrong.
void SearchUsersAsync::handle(const Callback& callback, const boost::shared_ptr<User>& user,
                              const boost::system::error_code& error, bool finished)
{
    if (callback)
        callback(SearchResult::create(user), error, finished);
}

// Only writes the log; the callback is not called and the search is not ended here.
void SearchUsersAsync::stepFailed(const WorkerServices& core, const std::string& diagnostic)
{
    core.log()->write(LogLevel::Error,
                      boost::format("SearchUsersAsync::process: exception: %1%") % diagnostic);
}

void SearchUsersAsync::run(const boost::shared_ptr<WorkerServices>& core, const Callback& callback)
{
    // Worked out anew on each entry, ahead of the jump, because a local does not survive a yield.
    const bool ofUser = type_ == Following || type_ == Followers;
    // Entry jumps to the point after the last yield, so a local with an initialiser must not stand
    // where that jump would pass over it. yield stores the resume point before it runs its
    // statement, so the point is in place however soon the completion comes. These words are
    // macros from yield.hpp, which is why that header comes after the other includes and
    // unyield.hpp closes the file.
    reenter(*coroutine_)
    {
        // Only a real user name or short code goes into an address.
        if (type_ == Invalid || query_.empty() ||
            (ofUser ? !isValidUserName(query_) : !isValidShortCode(query_)))
        {
            core->log()->write(LogLevel::Error, "SearchUsersAsync::process: invalid query");
            finish(callback, make_error_code(error::general::invalid_argument));
            return;
        }

        // The front page warms the session; its answer is not looked at.
        request_ = prepareSimpleGetPageRequest(core->options().site.root, cookiesOf(account_));
        yield send(core, callback);

        // On success the target member is set before process is called, so the checks below see
        // the loaded target. They also end the search for a target that came back without an id.
        yield refreshTarget(core, callback);
        if (ofUser)
        {
            if (!targetUser_ || targetUser_->userId().empty())
            {
                finish(callback, make_error_code(error::instagram::parse_error));
                return;
            }
            // A private account's lists can be read by its followers and by the account itself.
            // Unknown flags lean opposite ways: a missing isPrivate counts as public, a missing
            // followedByMe as not following.
            if (targetUser_->isPrivate().value_or(false) && !targetUser_->followedByMe().value_or(false) &&
                !(account_ && stage::asciiIEquals(targetUser_->userName(), account_->userName())))
            {
                finish(callback, make_error_code(error::instagram::no_access_to_private_data));
                return;
            }
        }
        else if (!targetPost_ || targetPost_->id().empty())
        {
            finish(callback, make_error_code(error::instagram::parse_error));
            return;
        }

        for (;;)
        {
            // Stands at the top of the round, so the first page waits as well. A resend stays in
            // the inner loop and does not pass here.
            if (pagePause_ > std::chrono::nanoseconds::zero())
            {
                yield pause(core, callback);
            }

            // The page, sent again at once while the site refuses it in a
            // way worth repeating.
            for (;;)
            {
                retryStep_ = false;
                yield sendPage(core, callback);
                if (!response_.error)
                    break;
                logHttpError(core, request_, response_.error);
                // An error that isInstagramError does not accept, such as one from another
                // category, ends the search and is handed on unchanged.
                if (!isInstagramError(response_.error))
                {
                    finish(callback, response_.error);
                    return;
                }
                // The caller gets the error with finished false and decides whether to go on. The
                // next entry resumes after the yield, and as nextCursor_ has not moved, the same
                // page is asked for again.
                retryStep_ = true;
                yield handle(callback, nullptr, response_.error, false);
            }

            yield readApart(callback);
            // The parser runs in another task, so its exception cannot arrive here by itself.
            // readPage leaves it in parseFailure_, and a non-null value means the page was
            // unusable.
            if (parseFailure_)
            {
                finish(callback, make_error_code(error::instagram::parse_error));
                return;
            }
            // Counted before the ignore list is applied, so the logged total can be higher than
            // the number of users handed out. A page that gives no overall count is logged with 0.
            receivedCount_ += static_cast<std::int64_t>(users_.size());
            core->log()->write(
                LogLevel::Info, kSearchUsersCategory,
                boost::format("SearchUsers::performStep: get %1% users, received %2%/%3% users") %
                    users_.size() % receivedCount_ % pageInfo_.count.value_or(0));

            // The index is a member because deliver yields inside the loop. A user on the ignore
            // list is passed over within the same entry, without a report to the caller.
            for (currentUser_ = 0; currentUser_ < users_.size(); ++currentUser_)
            {
                if (blackListed(core, users_[currentUser_]))
                    continue;
                yield deliver(core, callback);
            }

            // The paging fields are judged after the page's users have gone out. A missing flag is
            // a parse error, false is the normal end, and true leads on to the cursor.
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
            // A missing cursor becomes the text "null", so that it, an empty cursor and a literal
            // "null" in either case all end the search without an error.
            nextCursor_ = pageInfo_.endCursor ? *pageInfo_.endCursor : std::string("null");
            if (nextCursor_.empty() || stage::asciiIEquals(nextCursor_, "null"))
            {
                finish(callback, boost::system::error_code());
                return;
            }
            // Reached only with a usable cursor. When the list ends, savedCursor_ still names the
            // last page and not "null", so the saved state stays a place to resume from.
            savedCursor_ = nextCursor_;
        }
    }
}

// Loads the user or post that the pages belong to and stores it only on success. A user's error
// ends the search at once, while a post's error is first reported with finished false. The
// handlers hold self, which keeps the search alive until the refresh reports.
void SearchUsersAsync::refreshTarget(const boost::shared_ptr<WorkerServices>& core, const Callback& callback)
{
    const boost::shared_ptr<SearchUsersAsync> self = this->self<SearchUsersAsync>();
    if (type_ == Following || type_ == Followers)
    {
        const boost::shared_ptr<User> user =
            User::create(UserImpl::create(core, account_, query_, std::string()));
        RefreshHelper::create(core, account_, RefreshHelper::Settings(), user,
                              [self, callback, user](const boost::system::error_code& error)
                              {
                                  if (error)
                                  {
                                      self->finish(callback, error);
                                      return;
                                  }
                                  self->targetUser_ = user;
                                  self->process(callback);
                              });
        return;
    }
    const boost::shared_ptr<Photo> post = Photo::create(core, account_, query_);
    RefreshHelper::create(core, account_, RefreshHelper::Settings(), post,
                          [self, callback, post](const boost::system::error_code& error)
                          {
                              // Told without ending: the next step finds no
                              // post and ends there.
                              if (error)
                              {
                                  handle(callback, nullptr, error, false);
                                  return;
                              }
                              self->targetPost_ = post;
                              self->process(callback);
                          });
}

void SearchUsersAsync::pause(const boost::shared_ptr<WorkerServices>& core, const Callback& callback)
{
    const boost::shared_ptr<SearchUsersAsync> self = this->self<SearchUsersAsync>();
    core->executor().runAsyncTimeout(pagePause_, [self, callback] { self->process(callback); });
}

// Builds request_ for the page at nextCursor_ on each try, so a resend picks up the settings and
// cookies of that moment.
void SearchUsersAsync::sendPage(const boost::shared_ptr<WorkerServices>& core, const Callback& callback)
{
    const auto settings = core->getInternalSettings();
    const http::HttpCookies cookies = cookiesOf(account_);
    const instagram::SiteAddress& site = core->options().site;
    switch (type_)
    {
    case LikersOfPost:
        request_ =
            instagram::searchUsersLikesRequest(site, settings, cookies, targetPost_->code(), nextCursor_);
        break;
    case CommentersOfPost:
        request_ = instagram::makeCommentsRequest(site, settings, cookies, targetPost_->code(), nextCursor_,
                                                  settings->getCommentsPageSize());
        break;
    default:
    {
        // The cast carries the bare number over, so Following and Followers must have the same
        // values in both enums; readPage casts LikersOfPost this way too. Invalid does not get
        // here, since run has already turned it down.
        const auto listed = static_cast<instagram::SearchUsersType>(type_);
        // A size of 0 or below counts as not given and takes the overload without a size.
        if (pageSize_ && *pageSize_ >= 1)
            request_ =
                instagram::searchUsersMakeRequest(site, settings, *pageSize_, cookies, targetUser_->url(),
                                                  targetUser_->userId(), nextCursor_, listed);
        else
            request_ = instagram::searchUsersMakeRequest(site, settings, cookies, targetUser_->url(),
                                                         targetUser_->userId(), nextCursor_, listed);
        break;
    }
    }
    core->log()->write(LogLevel::Trace, boost::format("SearchUsers::performStep: url: %1%") % request_.url);
    send(core, callback);
}

// Hands the parsing to runProcessing and returns through runAsync. run looks at users_ and
// pageInfo_ only after process is called, so the two do not overlap. The task holds self but not
// the engine: core_ is locked again when it runs, and if the engine has gone the chain stops there
// without a callback.
void SearchUsersAsync::readApart(const Callback& callback)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<SearchUsersAsync> self = this->self<SearchUsersAsync>();
    core->executor().runProcessing(
        [self, callback]
        {
            const boost::shared_ptr<WorkerServices> core = self->core_.lock();
            if (!core)
                return;
            self->readPage(*core);
            core->executor().runAsync([self, callback] { self->process(callback); });
        });
}

// Fills users_ and pageInfo_ from response_, or leaves the failure in parseFailure_ rather than
// let it out into the processing task. All three are reset first, so nothing from the previous
// page is taken for this one's.
void SearchUsersAsync::readPage(const WorkerServices& core)
{
    parseFailure_ = boost::exception_ptr();
    users_.clear();
    pageInfo_ = instagram::PageInfoDescription();
    try
    {
        if (type_ == CommentersOfPost)
        {
            std::vector<instagram::CommentDescription> comments;
            if (!instagram::parseCommentsJson(response_.content, comments, pageInfo_))
                throw std::runtime_error("not a page of comments");
            for (const instagram::CommentDescription& comment : comments)
            {
                // Both bounds are inside the window and either may be missing. With a window from
                // 1000 to 2000, comments at 1000 and 2000 stay and those at 999 and 2001 are
                // dropped. A comment without a time stays.
                if (comment.createdAt && ((commentStart_ && *comment.createdAt < *commentStart_) ||
                                          (commentEnd_ && *comment.createdAt > *commentEnd_)))
                    continue;
                // Each comment kept gives one entry, with no check for repeats: an author of three
                // such comments is listed three times.
                instagram::UserDescription author;
                author.userName = comment.userName;
                author.userId = comment.userId;
                author.profilePicUrl = comment.profilePicUrl;
                users_.push_back(std::move(author));
            }
        }
        else if (!instagram::searchUsersParseJson(
                     response_.content, static_cast<instagram::SearchUsersType>(type_), pageInfo_, users_))
            throw std::runtime_error("not a page of users");
    }
    catch (...)
    {
        // The page's text passes through redactTokens on its way to the log; keep that step if the
        // message changes.
        parseFailure_ = boost::current_exception();
        core.log()->write(LogLevel::Error, kSearchUsersCategory,
                          boost::format("parse error: %1%, content:\n%2%") %
                              boost::diagnostic_information(parseFailure_) %
                              instagram::redactTokens(quoteForLog(response_.content)));
    }
}

// The switch is tested first, so with ignoreBlackList_ on the list is not consulted at all.
bool SearchUsersAsync::blackListed(const boost::shared_ptr<WorkerServices>& core,
                                   const instagram::UserDescription& user) const
{
    if (ignoreBlackList_ || !isBlacklisted(*core, account_, user.userId))
        return false;
    core->log()->write(
        LogLevel::Info, kSearchUsersCategory,
        boost::format("SearchUsers::performStep: user: %1% skipped because it is in the ignore list") %
            user.userId);
    return true;
}

// Makes one report with finished false for users_[currentUser_], after which run waits for its
// next entry. If the reload fails, the caller gets the error and no user.
void SearchUsersAsync::deliver(const boost::shared_ptr<WorkerServices>& core, const Callback& callback)
{
    const boost::shared_ptr<User> user =
        User::create(UserImpl::create(core, account_, users_[currentUser_], true));
    // Without the reload the activity test is not made either. The report goes through the
    // executor, so the callback is not called directly from run.
    if (disableUserUpdate_)
    {
        core->executor().runAsync([callback, user]
                                  { handle(callback, user, boost::system::error_code(), false); });
        return;
    }
    KeyValueMap settings;
    settings.set("downloadUserThumbnail", "0");
    settings.set("update", "1");
    const bool checkActivity = checkActivity_;
    const boost::shared_ptr<SearchUsersAsync> self = this->self<SearchUsersAsync>();
    RefreshHelper::create(core, account_, settings, user,
                          [self, callback, user, checkActivity](const boost::system::error_code& error)
                          {
                              if (error)
                              {
                                  handle(callback, nullptr, error, false);
                                  return;
                              }
                              // Seven days are 604800 seconds. A last post 8 days back is 691200
                              // seconds old, so the caller gets an empty result without an error;
                              // a post 6 days back, or an unknown post time, lets the user
                              // through.
                              const auto last = user->lastPostTime();
                              if (checkActivity && last &&
                                  std::chrono::system_clock::now() - *last > kUsersActiveWithin)
                              {
                                  handle(callback, nullptr, boost::system::error_code(), false);
                                  return;
                              }
                              handle(callback, user, boost::system::error_code(), false);
                          });
}

} // namespace instagramcommunity
} // namespace velquor

#include <boost/asio/unyield.hpp>
