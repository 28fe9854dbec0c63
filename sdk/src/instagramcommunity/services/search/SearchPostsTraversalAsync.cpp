/*
 * Walks the posts found for a user name and reports the users who commented on them or liked them,
 * each user name at most once. continueProcessImpl queues process, which enters the coroutine in
 * run; that asks photosSearch_ for a post, then usersSearch_ for the users of that post. onPost
 * and onUser store what arrives in members and enter process again. Once a result goes to the
 * callback, the traversal pauses until the next call. writeStateImpl saves what a later object
 * needs to resume.
 */
#include <velquor/instagramcommunity/services/search/SearchPostsTraversalAsync.h>

#include "../../../details/MakeSharedHelper.h"

#include <boost/asio/coroutine.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/ListPredicates.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/records/Comment.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/Refresh.h>
#include <velquor/instagramcommunity/records/User.h>
#include <velquor/instagramcommunity/services/ParseCommentsAsync.h>
#include <velquor/instagramcommunity/services/search/SearchPhotosAsyncModerate.h>
#include <velquor/instagramcommunity/services/search/SearchUsersAsync.h>
#include <velquor/json/JsmpParseJsonResponse.h>

#include "services/details/AsciiText.h"

#include <boost/asio/yield.hpp>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const char* const kTraversalCategory = "SearchPostsTraversalAsync";

// A user whose last post is older than this is not active.
constexpr std::chrono::seconds kTraversalActiveWithin{7 * 24 * 3600};
// A user whose refresh fails this often in a row is reported and left out.
constexpr int kRefreshAttempts = 3;

void appendEscaped(std::string& out, const std::string& name)
{
    for (const char c : name)
        switch (c)
        {
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        case '"':
            out += "\\\"";
            break;
        case '/':
            out += "\\/";
            break;
        case '\\':
            out += "\\\\";
            break;
        // The cast keeps bytes from 0x80 up, such as those of UTF-8 text, out of the escape
        // branch: where char is signed they are negative and would count as below 0x20.
        default:
            // Other control bytes would make the text unreadable JSON.
            if (static_cast<unsigned char>(c) < 0x20)
            {
                static const char* const hex = "0123456789abcdef";
                out += "\\u00";
                out += hex[(c >> 4) & 0xF];
                out += hex[c & 0xF];
            }
            else
                out += c;
        }
}

} // namespace

// The first two keys name entries of the saved state, so changing one makes existing states lose
// that entry. The third is a settings key.
const char* const SearchPostsTraversalAsync::kUsersKey = "search.commenters.users";
const char* const SearchPostsTraversalAsync::kPhotosFinishedKey = "search.commenters.searchPhotosFinished";
const char* const SearchPostsTraversalAsync::kDisableUserUpdate = "disable_user_update";

boost::shared_ptr<SearchPostsTraversalAsync>
SearchPostsTraversalAsync::create(const boost::shared_ptr<WorkerServices>& core,
                                  const boost::shared_ptr<Account>& account, const std::string& userName,
                                  int type, bool checkActivity, const KeyValueMap& settings,
                                  const KeyValueMap& state)
{
    return velquor::details::makeShared<SearchPostsTraversalAsync>(core, account, userName, type,
                                                                   checkActivity, settings, state);
}

boost::shared_ptr<SearchPostsTraversalAsync>
SearchPostsTraversalAsync::create(const boost::shared_ptr<WorkerServices>& core,
                                  const boost::shared_ptr<Account>& account, const std::string& userName,
                                  int type, bool checkActivity, const KeyValueMap& state)
{
    return create(core, account, userName, type, checkActivity, KeyValueMap(), state);
}

// Only the comment window is read from settings here; settings_ is filled by applySettingsImpl.
// The state is kept because run creates the photo search that takes it.
SearchPostsTraversalAsync::SearchPostsTraversalAsync(const boost::shared_ptr<WorkerServices>& core,
                                                     const boost::shared_ptr<Account>& account,
                                                     const std::string& userName, int type,
                                                     bool checkActivity, const KeyValueMap& settings,
                                                     const KeyValueMap& state)
    : core_(core), account_(account), userName_(userName), type_(type), checkActivity_(checkActivity),
      initialState_(state), coroutine_(boost::make_shared<boost::asio::coroutine>())
{
    // Whole 64-bit seconds: a window past 2038 stays a window.
    if (const auto start = settings.getOptional<long long>(SearchUsersAsync::kCommentStart))
        commentStart_ = *start;
    if (const auto end = settings.getOptional<long long>(SearchUsersAsync::kCommentEnd))
        commentEnd_ = *end;
    const std::string users = state.get(kUsersKey);
    if (!users.empty())
        seenUsers_ = readUsers(users);
    searchPhotosFinished_ = stage::asciiIEquals(state.getValueOr(kPhotosFinishedKey, std::string("0")), "1");
}

SearchPostsTraversalAsync::~SearchPostsTraversalAsync() = default;

std::string SearchPostsTraversalAsync::writeUsers(const std::unordered_set<std::string>& names)
{
    std::string out;
    // 12 counts the opening {"users":[ and the closing ]}, and 9 counts ,{"u":" and "} around a
    // name. The single name ann reserves 12 + 3 + 9 = 24 and needs 23, as the first entry has no
    // comma. Escapes can need more, and the string then grows.
    std::size_t size = 12;
    for (const std::string& name : names)
        size += name.size() + 9;
    out.reserve(size);
    out += "{\"users\":[";
    bool first = true;
    for (const std::string& name : names)
    {
        out += first ? "{\"u\":\"" : ",{\"u\":\"";
        first = false;
        appendEscaped(out, name);
        out += "\"}";
    }
    out += "]}";
    return out;
}

// Reads the shape that writeUsers produces. Array elements arrive under one path without an index,
// so a single comparison fits them. If parsing throws, the caller is not told and gets the names
// read up to then.
std::unordered_set<std::string> SearchPostsTraversalAsync::readUsers(const std::string& text)
{
    std::unordered_set<std::string> names;
    try
    {
        jsmn::ParserSaxCallback parser(
            [&names](const std::string& path, const jsmn::JsonValue& value)
            {
                if (!value.text.empty() && stage::asciiIEquals(path, "root.users.u"))
                    names.insert(value.text);
            });
        parser.parse(text);
    }
    catch (const std::exception&)
    {
    }
    return names;
}

// A fresh coroutine makes run start at its top, and the cleared flag lets it create a photo search
// again from initialState_. seenUsers_ is kept, so users already found are not reported a second
// time.
void SearchPostsTraversalAsync::restartImpl()
{
    coroutine_ = boost::make_shared<boost::asio::coroutine>();
    searchPhotosFinished_ = false;
    // What the cut-off run left waiting belongs to it.
    photosSearch_.reset();
    usersSearch_.reset();
    currentPost_.reset();
    pendingUser_.reset();
}

// Returns false, with no callback to come, once the services are gone or the traversal has ended,
// which a null coroutine_ marks. The queued task holds self, so the object lives until the step
// has run.
bool SearchPostsTraversalAsync::continueProcessImpl(const Callback& callback)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core || !coroutine_)
        return false;
    const boost::shared_ptr<SearchPostsTraversalAsync> self = shared_from_this();
    core->executor().runAsync([self, callback] { self->process(callback); });
    return true;
}

void SearchPostsTraversalAsync::writeStateImpl(KeyValueMap& state) const
{
    state.set(kUsersKey, writeUsers(seenUsers_));
    // While the photo search exists it writes its own state; afterwards only the finished flag is
    // left to save. The position among the users of the current post is not saved, but the names
    // already seen are.
    if (photosSearch_)
        photosSearch_->writeState(state);
    else if (searchPhotosFinished_)
        state.set(kPhotosFinishedKey, "1");
}

void SearchPostsTraversalAsync::applySettingsImpl(const KeyValueMap& settings)
{
    // Settings that arrive during a run reach users searches created later and the update check in
    // run, but not a photo search that already exists.
    settings_.applyFrom(settings);
}

// A null user with finished false means the step had no user to show and the traversal can be
// continued; finished true marks the last report.
void SearchPostsTraversalAsync::handle(const Callback& callback, const boost::shared_ptr<User>& user,
                                       const boost::system::error_code& error, bool finished)
{
    if (callback)
        callback(SearchResult::create(user), error, finished);
}

void SearchPostsTraversalAsync::process(const Callback& callback)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core || !coroutine_)
        return;
    if (account_ && core->accountDisposing(account_))
    {
        handle(callback, nullptr, make_error_code(error::general::account_removed), true);
        return;
    }
    // run may reset coroutine_ while its reenter block still uses the object, so this copy keeps
    // it alive. The handler below also needs it to tell whether the coroutine that threw is still
    // the current one.
    const boost::shared_ptr<boost::asio::coroutine> keep = coroutine_;
    try
    {
        run(core, callback);
    }
    catch (...)
    {
        // A step that throws (a setting that is not a number) ends the
        // traversal with a report instead of leaving its task waiting.
        core->log()->write(LogLevel::Error, kTraversalCategory,
                           boost::format("SearchPostsTraversalAsync::process: exception: %1%") %
                               boost::current_exception_diagnostic_information());
        // If run has already ended or a restart put in a new coroutine, no second final report is
        // made. Clearing coroutine_ before the callback makes continueProcessImpl return false
        // when called from inside it.
        if (coroutine_ == keep)
        {
            coroutine_.reset();
            handle(callback, nullptr, make_error_code(error::general::unexpected), true);
        }
    }
}

void SearchPostsTraversalAsync::run(const boost::shared_ptr<WorkerServices>& core, const Callback& callback)
{
    const boost::shared_ptr<SearchPostsTraversalAsync> self = shared_from_this();
    // reenter jumps to the point after the last yield, and yield leaves the function once its
    // statement has run. Locals do not survive that, so what a later step needs sits in members.
    // The resume point is stored before the statement runs, so a callback that comes at once may
    // enter process again.
    reenter(*coroutine_)
    {
        if (userName_.empty() || !isValidUserName(userName_))
        {
            core->log()->write(LogLevel::Error, kTraversalCategory,
                               "SearchPostsTraversalAsync::process: empty usernames");
            coroutine_.reset();
            handle(callback, nullptr, make_error_code(error::general::invalid_argument), true);
            return;
        }
        if (!searchPhotosFinished_)
        {
            photosSearch_ = SearchPhotosAsyncModerate::create(
                core, account_, userName_, std::chrono::system_clock::time_point(), initialState_);
            // Posts are never dropped for their author; users are, below.
            KeyValueMap settings = settings_;
            settings.set("ignore_black_list", "1");
            photosSearch_->applySettings(settings);
        }
        for (;;)
        {
            // onPost drops the photo search when it finishes, and a state saved as finished keeps
            // it from being created. Both cases end here, with lastError_ as the result.
            if (!photosSearch_)
            {
                coroutine_.reset();
                core->executor().runAsync([callback, error = lastError_]
                                          { handle(callback, nullptr, error, true); });
                return;
            }
            if (!currentPost_)
            {
                yield photosSearch_->continueProcess(
                    [self, callback](const boost::shared_ptr<SearchResult>& result,
                                     const boost::system::error_code& error, bool finished)
                    { self->onPost(callback, result, error, finished); });
                continue;
            }
            startUsersSearch(core);
            while (usersSearch_)
            {
                // onUser sets this only for a user who is to be reported, so a skipped user must
                // not leave the previous one in place.
                pendingUser_.reset();
                yield usersSearch_->continueProcess(
                    [self, callback](const boost::shared_ptr<SearchResult>& result,
                                     const boost::system::error_code&, bool finished)
                    { self->onUser(callback, result, finished); });
                if (!pendingUser_)
                    continue;
                // With this setting the user goes out as received, without the last post check
                // that refresh makes. The queued task does not call process, so the coroutine
                // waits here until the caller continues it.
                if (settings_.getValueOr(kDisableUserUpdate, 0) != 0)
                {
                    yield core->executor().runAsync(
                        [callback, user = pendingUser_]
                        { handle(callback, user, boost::system::error_code(), false); });
                    continue;
                }
                refreshFailures_ = 0;
                // Each failed attempt is reported and then waits for the caller to continue. With
                // a limit of 3, the first and second failures set refreshFailed_ and the third
                // does not, so the loop ends and the next user follows.
                do
                {
                    refreshFailed_ = false;
                    yield refresh(callback);
                } while (refreshFailed_);
            }
        }
    }
}

// Empties currentPost_, so run asks for another post after these users. When no search is created,
// run skips its users loop.
void SearchPostsTraversalAsync::startUsersSearch(const boost::shared_ptr<WorkerServices>& core)
{
    const boost::shared_ptr<Photo> post = currentPost_;
    currentPost_.reset();
    if (type_ == Commenters)
    {
        if (post->commentsCount().value_or(0) > 0)
        {
            usersSearch_ = ParseCommentsAsync::create(core, account_, post->code(), KeyValueMap());
            usersSearch_->applySettings(settings_);
        }
    }
    else if (type_ == Likers)
    {
        usersSearch_ = SearchUsersAsync::create(core, account_, "likersofpost:" + post->code(),
                                                checkActivity_, KeyValueMap());
        // This source refreshes the users itself.
        KeyValueMap settings = settings_;
        settings.set(kDisableUserUpdate, "1");
        usersSearch_->applySettings(settings);
    }
}

void SearchPostsTraversalAsync::onPost(const Callback& callback,
                                       const boost::shared_ptr<SearchResult>& result,
                                       const boost::system::error_code& error, bool finished)
{
    // Kept while its own report runs.
    const boost::shared_ptr<SearchAsyncBase> keep = photosSearch_;
    if (result && result->photo())
        currentPost_ = result->photo();
    if (finished)
    {
        lastError_ = error;
        if (const boost::shared_ptr<WorkerServices> core = core_.lock())
            core->log()->write(LogLevel::Trace, kTraversalCategory,
                               "SearchCommentersAsync: finish: " + error.message());
        searchPhotosFinished_ = true;
        photosSearch_.reset();
    }
    process(callback);
}

// Sets pendingUser_ if the user passes all checks, then steps the coroutine. The error is not
// passed on: a search that finishes with one just ends this post. A finishing report can still
// carry a user, who is handled first.
void SearchPostsTraversalAsync::onUser(const Callback& callback,
                                       const boost::shared_ptr<SearchResult>& result, bool finished)
{
    const boost::shared_ptr<SearchAsyncBase> keep = usersSearch_;
    if (finished)
        usersSearch_.reset();
    boost::shared_ptr<User> user;
    if (result && type_ == Commenters)
    {
        if (const boost::shared_ptr<Comment> comment = result->comment())
        {
            user = comment->fromUser();
            const boost::optional<long long> at = comment->timestamp();
            // Both bounds belong to the window: with 100 and 200, a comment at 100 or 200 counts,
            // and one at 99 or 201 does not. A comment without a time passes.
            if (at && ((commentStart_ && *at < *commentStart_) || (commentEnd_ && *at > *commentEnd_)))
                user.reset();
        }
    }
    else if (result && type_ == Likers)
        user = result->user();

    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (user && core && isBlacklisted(core, account_, user, nullptr))
    {
        core->log()->write(
            LogLevel::Trace, kTraversalCategory,
            boost::format(
                "SearchPostsTraversalAsync::process: user: %1% skipped because it is in the black list") %
                user->userId());
        user.reset();
    }
    // The name is recorded only after the other checks, so a user dropped for a comment outside
    // the window can still be reported for a later one inside it. insert gives true only for a new
    // name, which removes repeats within and across posts.
    if (user && seenUsers_.insert(user->userName()).second)
        pendingUser_ = user;
    process(callback);
}

// Gives the caller one report per attempt and does not enter process itself. run goes on at its do
// loop when the caller continues, so refreshFailed_ has to be set before handle is called.
void SearchPostsTraversalAsync::refresh(const Callback& callback)
{
    const boost::shared_ptr<SearchPostsTraversalAsync> self = shared_from_this();
    const boost::shared_ptr<User> user = pendingUser_;
    user->refreshData(
        [self, callback, user](const RefreshResult& refreshed)
        {
            const boost::system::error_code& error = refreshed.response.error;
            if (error)
            {
                // Asked again at the next step, a few times, unless the user is gone.
                self->refreshFailed_ = !isHttpNotFound(error) && ++self->refreshFailures_ < kRefreshAttempts;
                handle(callback, nullptr, error, false);
                return;
            }
            // With the activity check on, a last post 8 days ago gives an empty report without
            // error, and one 6 days ago gives the user. A user without a last post time is
            // reported too.
            const auto last = user->lastPostTime();
            if (self->checkActivity_ && last &&
                std::chrono::system_clock::now() - *last > kTraversalActiveWithin)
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
