/*
 * Pages through the comments of one Instagram post and hands them to the caller one at a time. The
 * work is a coroutine: SearchPagedAsync::process enters run, which goes on to its next yield, and
 * a reply, a timer, a finished parse or the caller's next ask enters it again. The post's own page
 * is read first, then the comment pages follow one another by cursor. The caller should ask once
 * per callback, because run takes each entry as the event it was waiting for.
 */
#include <velquor/instagramcommunity/services/ParseCommentsAsync.h>

#include "../../details/MakeSharedHelper.h"

#include <boost/asio/coroutine.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include "records/details/PhotoImpl.h"
#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/Redaction.h>
#include <velquor/Utils.h>
#include <velquor/http/HttpRequestPerform.h>
#include <velquor/instagram/GraphQueries.h>
#include <velquor/instagram/InternalSettigns.h>
#include <velquor/instagram/Readers.h>
#include <velquor/instagram/Redact.h>
#include <velquor/instagram/RequestBuilders.h>
#include <velquor/instagramcommunity/accounts/ICHttpRequestPerform.h>
#include <velquor/instagramcommunity/accounts/ListPredicates.h>
#include <velquor/instagramcommunity/accounts/SearchResult.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/records/Comment.h>

#include <boost/asio/yield.hpp>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const char* const kParseCommentsAsyncCategory = "ParseCommentsAsync";

// An exception's text for the log. JSON parse errors echo the reply's
// bytes around the fault ("last read: '…'"), which may hold a token the
// reply's redaction cannot recognise without its key.
std::string withoutEcho(std::string text)
{
    // The echo is cut to dots and the text around it stays: "last read: 'abc'; expected" becomes
    // "last read: '...'; expected". The search goes on behind the marker, so the same one is not
    // found twice.
    static const std::string begin = "last read: '";
    for (std::size_t at = text.find(begin); at != std::string::npos; at = text.find(begin, at + begin.size()))
    {
        // Without a closing mark the rest of the text is dropped, since there is no telling where
        // the echo ends.
        const std::size_t end = text.find("'; ", at + begin.size());
        text.replace(at + begin.size(),
                     end == std::string::npos ? std::string::npos : end - at - begin.size(), "...");
    }
    return text;
}

boost::system::error_code parseError()
{
    return make_error_code(error::instagram::parse_error);
}

// Called from the constructor's initialiser list, where core may be null; the defaults of
// CommentsRetrySettings then stand.
CommentsRetrySettings retrySettingsOf(const boost::shared_ptr<WorkerServices>& core)
{
    CommentsRetrySettings settings;
    if (core)
    {
        settings.pause = core->options().commentsRetryPause;
        settings.attempts = core->options().commentsRetryAttempts;
    }
    return settings;
}

} // namespace

// The cursor is both read from a saved state and written back by writeStateImpl; the page size is
// read from the state but not written there.
const char* const ParseCommentsAsync::kLastIdKey = "search.comments.lastId";
const char* const ParseCommentsAsync::kPageSizeKey = "search.comments.queryCommentsCount";
const char* const ParseCommentsAsync::kIgnoreBlackList = "ignore_black_list";

boost::shared_ptr<ParseCommentsAsync>
ParseCommentsAsync::create(const boost::shared_ptr<WorkerServices>& core,
                           const boost::shared_ptr<Account>& account, const std::string& shortCode,
                           const KeyValueMap& state)
{
    return create(core, account, shortCode, KeyValueMap(), state);
}

// The unnamed map is not used. The shorter overload passes an empty one and ends up here too.
boost::shared_ptr<ParseCommentsAsync>
ParseCommentsAsync::create(const boost::shared_ptr<WorkerServices>& core,
                           const boost::shared_ptr<Account>& account, const std::string& shortCode,
                           const KeyValueMap&, const KeyValueMap& state)
{
    return velquor::details::makeShared<ParseCommentsAsync>(core, account, shortCode, state);
}

// A cursor found in the state makes the first comments request start at that page; the post page
// still depends on postPagePending_, not on the cursor.
ParseCommentsAsync::ParseCommentsAsync(const boost::shared_ptr<WorkerServices>& core,
                                       const boost::shared_ptr<Account>& account,
                                       const std::string& shortCode, const KeyValueMap& state)
    : SearchPagedAsync(core, account), shortCode_(shortCode), cursor_(state.get(kLastIdKey)),
      retry_(retrySettingsOf(core))
{
    pageSize_ = state.getValueOr(kPageSizeKey, 0);
    // A missing, zero or negative size falls back to the internal settings, and to 40 when there
    // is no core or it has no such settings.
    if (pageSize_ <= 0)
    {
        const auto settings = core ? core->getInternalSettings() : nullptr;
        pageSize_ = settings ? settings->getCommentsPageSize() : 40;
    }
}

ParseCommentsAsync::~ParseCommentsAsync() = default;

// The base supplies a fresh coroutine, so run starts at its top. The members it relies on must go
// back with it: a cursor left over would skip the first pages, and old retries would shorten the
// next run's allowance.
void ParseCommentsAsync::restartImpl()
{
    SearchPagedAsync::restartImpl();
    postPagePending_ = true;
    cursor_.clear();
    retries_ = 0;
}

// The cursor moves on after the last comment of a page has been dealt with. A state saved in the
// middle of a page therefore names that same page, and a run resumed from it hands out the page's
// earlier comments again.
void ParseCommentsAsync::writeStateImpl(KeyValueMap& state) const
{
    state.set(kLastIdKey, cursor_);
}

// Settings without the key switch the black list back on, as the default is 0.
void ParseCommentsAsync::applySettingsImpl(const KeyValueMap& settings)
{
    ignoreBlackList_ = settings.getValueOr(kIgnoreBlackList, 0) != 0;
}

void ParseCommentsAsync::handle(const Callback& callback, const boost::shared_ptr<Comment>& comment,
                                const boost::system::error_code& error, bool final)
{
    if (callback)
        callback(SearchResult::create(comment), error, final);
}

// Reached from the catch block in SearchPagedAsync::process, which afterwards ends the run if it
// has not ended already.
void ParseCommentsAsync::stepFailed(const WorkerServices& core, const std::string& diagnostic)
{
    core.log()->write(LogLevel::Error, kParseCommentsAsyncCategory,
                      boost::format("ParseCommentsAsync::process: %1%") % diagnostic);
}

void ParseCommentsAsync::run(const boost::shared_ptr<WorkerServices>& core, const Callback& callback)
{
    // Jumps to the yield where the last entry left off. Locals declared in this body must not span
    // a yield, so whatever the next step needs is kept in a member.
    reenter(*coroutine_)
    {
        // Only a real short code goes into the post's address.
        if (shortCode_.empty() || !isValidShortCode(shortCode_))
        {
            core->log()->write(LogLevel::Error, kParseCommentsAsyncCategory,
                               "ParseCommentsAsync::process: invalid query");
            finish(callback, make_error_code(error::general::invalid_argument));
            return;
        }
        for (;;)
        {
            // One request, repeated after a pause while Instagram refuses it
            // as too many.
            for (;;)
            {
                // The reply is in response_ by the time run is entered again. The lines below
                // therefore run in a later call than the send.
                yield send(core, callback);
                if (!response_.error)
                {
                    retries_ = 0;
                    break;
                }
                logHttpError(core, request_, response_.error);
                // With 3 attempts allowed, refusals at retries_ 0, 1 and 2 each lead to a pause,
                // and the fourth refusal in a row ends the run. Other errors end it at once.
                if (!isTooManyRequestsError(response_.error) || retries_ >= retry_.attempts)
                {
                    finish(callback, response_.error);
                    return;
                }
                // Two separate stops: the refusal goes to the caller as a non-final error, and the
                // caller's next ask starts the pause. When the timer fires, the inner loop sends
                // the request again. A caller that does not ask again after the error leaves the
                // run standing here.
                yield handle(callback, nullptr, response_.error, false);
                yield waitBeforeRetry(core, callback);
            }

            if (postPagePending_)
            {
                postPagePending_ = false;
                {
                    // This read is a gate for the paging, which itself works from shortCode_ and
                    // cursor_. An empty extract, a false result and an exception all count as no
                    // post.
                    instagram::InstagramElementDescription element;
                    bool read = false;
                    try
                    {
                        const std::string json =
                            instagram::extractJsonAfterRegex(response_.content, "media\"\\s*:");
                        read = !json.empty() && instagram::parseElementJson(json, element);
                    }
                    catch (...)
                    {
                        read = false;
                    }
                    if (!read)
                    {
                        // Without the post there is nothing to page through;
                        // the caller is told instead of waiting forever.
                        core->log()->write(
                            LogLevel::Error, kParseCommentsAsyncCategory,
                            boost::format("ParseCommentsAsync::process: no post in the page of "
                                          "%1%: %2%") %
                                shortCode_ % instagram::redactTokens(quoteForLog(response_.content)));
                        finish(callback, parseError());
                        return;
                    }
                    PhotoImpl::create(core, account_, element, true);
                }
                // Back to the send, which now builds a comments request because postPagePending_
                // is false.
                continue;
            }

            // The parse runs on the processing pool, so it works on this copy of the reply.
            // Comments and page info are emptied first, so nothing of the previous page can pass
            // for this one's.
            replyText_ = response_.content;
            comments_.clear();
            pageInfo_ = instagram::PageInfoDescription();
            yield parsePage(callback);

            if (parseFailure_)
            {
                finish(callback, parseError());
                return;
            }
            // Tested before the page info: a page without comments is a normal end, even if it
            // lacks hasNextPage or announces another page.
            if (comments_.empty())
            {
                finish(callback, boost::system::error_code());
                return;
            }
            // The index is a member because the loop is left at each delivery and picked up again
            // on the next ask.
            for (position_ = 0; position_ < comments_.size(); ++position_)
            {
                // A skipped comment does not yield, so the caller's ask carries on to the next
                // one. With three comments and the second one blacklisted, two asks deliver the
                // first and the third.
                if (blackListed(core, comments_[position_].userId))
                {
                    core->log()->write(LogLevel::Trace, kParseCommentsAsyncCategory,
                                       boost::format("ParseCommentsAsync::performStep: user: %1% skipped "
                                                     "because it is in the ignore list") %
                                           comments_[position_].userId);
                    continue;
                }
                // The whole block is the yielded statement, which lets it have a local. The
                // delivery is queued on the executor with its own hold on the comment, and the
                // caller's next ask goes on with the following position.
                yield
                {
                    const boost::shared_ptr<Comment> comment =
                        CommentImpl::create(core, account_, comments_[position_]);
                    core->executor().runAsync(
                        [callback, comment]
                        { handle(callback, comment, boost::system::error_code(), false); });
                }
            }

            // A reply that does not say whether more pages follow is a parse error, although its
            // comments have already been handed out. An explicit false is the normal end.
            if (!pageInfo_.hasNextPage)
            {
                finish(callback, parseError());
                return;
            }
            if (!*pageInfo_.hasNextPage)
            {
                finish(callback, boost::system::error_code());
                return;
            }
            if (!pageInfo_.endCursor || pageInfo_.endCursor->empty())
            {
                // Starting again from the first page would read the same
                // pages for ever.
                core->log()->write(LogLevel::Error, kParseCommentsAsyncCategory,
                                   "ParseCommentsAsync::process: a next page without a cursor");
                finish(callback, parseError());
                return;
            }
            // Moved here, after the page is used up, so that cursor_ names the page in progress
            // until then.
            cursor_ = *pageInfo_.endCursor;
        }
    }
}

// Hides the base's send in order to build the request first. The request stays in request_, where
// run finds it for logging an error. Without an account the request goes out with no cookies.
void ParseCommentsAsync::send(const boost::shared_ptr<WorkerServices>& core, const Callback& callback)
{
    const http::HttpCookies cookies = account_ ? account_->cookies() : http::HttpCookies();
    if (postPagePending_)
        request_ = prepareSimpleGetPageRequest(photoUrl(core->options().site, shortCode_), cookies);
    else
        request_ = instagram::makeCommentsRequest(core->options().site, core->getInternalSettings(), cookies,
                                                  shortCode_, cursor_, pageSize_);
    SearchPagedAsync::send(core, callback);
}

// Each refusal in a row doubles the pause: with a base of 2 seconds the waits are 2, 4 and 8
// seconds. A successful reply sets retries_ back to 0, and with it the pause to its base.
void ParseCommentsAsync::waitBeforeRetry(const boost::shared_ptr<WorkerServices>& core,
                                         const Callback& callback)
{
    // The exponent stops at 30, which keeps the shift within the 64-bit operand however many
    // attempts are configured.
    const int doubling = retries_ < 30 ? retries_ : 30;
    const std::chrono::nanoseconds pause = retry_.pause * (1LL << doubling);
    // Counted before logging, so the first pause is reported as try 1.
    ++retries_;
    core->log()->write(
        LogLevel::Warning, kParseCommentsAsyncCategory,
        boost::format("ParseCommentsAsync::process: too many requests, try %1% of %2% in %3% ms") % retries_ %
            retry_.attempts % std::chrono::duration_cast<std::chrono::milliseconds>(pause).count());
    const boost::shared_ptr<ParseCommentsAsync> self = this->self<ParseCommentsAsync>();
    core->executor().runAsyncTimeout(pause, [self, callback] { self->process(callback); });
}

// The queued work holds this object but not the core, which it locks again when it starts. If the
// core has gone by then, run is not entered again and the callback is not called.
void ParseCommentsAsync::parsePage(const Callback& callback)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<ParseCommentsAsync> self = this->self<ParseCommentsAsync>();
    core->executor().runProcessing(
        [self, callback]
        {
            const boost::shared_ptr<WorkerServices> core = self->core_.lock();
            if (!core)
                return;
            // Cleared for each page, as run takes a set parseFailure_ to mean that this parse
            // failed.
            self->parseFailure_ = boost::exception_ptr();
            try
            {
                parseCommentsResponse(self->replyText_, self->comments_, self->pageInfo_);
            }
            catch (...)
            {
                self->parseFailure_ = boost::current_exception();
                // Two maskings, as the two texts leak differently: the exception text loses its
                // echoed bytes, and the reply has its recognisable tokens redacted.
                core->log()->write(LogLevel::Error, kParseCommentsAsyncCategory,
                                   boost::format("parse error: %1%, content:\n%2%") %
                                       withoutEcho(boost::diagnostic_information(self->parseFailure_)) %
                                       instagram::redactTokens(quoteForLog(self->replyText_)));
            }
            // Queued after success and failure alike; run tells the two apart by parseFailure_.
            core->executor().runAsync([self, callback] { self->process(callback); });
        });
}

// With ignoreBlackList_ set the list is not consulted at all.
bool ParseCommentsAsync::blackListed(const boost::shared_ptr<WorkerServices>& core,
                                     const std::string& authorId) const
{
    return !ignoreBlackList_ && isBlacklisted(*core, account_, authorId);
}

} // namespace instagramcommunity
} // namespace velquor

#include <boost/asio/unyield.hpp>
