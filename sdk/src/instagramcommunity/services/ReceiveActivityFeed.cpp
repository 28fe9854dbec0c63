/*
 * Reads the account's activity feed and hands its elements to the caller one by one. A coroutine
 * in process requests the site's front page, then the activity address, has the reply parsed on
 * the processing pool, and then delivers one element per continueProcess. Reply, feed, index and
 * parse failure are members because they must outlive the yields between these steps. The elements
 * carry copies of the parsed fields and build their user, photo and comment records when asked.
 */
#include "services/details/ActivityElementImpl.h"
#include <velquor/instagramcommunity/services/ReceiveActivityFeed.h>

#include <cstddef>
#include <string>

#include <boost/asio/coroutine.hpp>
#include <boost/enable_shared_from_this.hpp>
#include <boost/exception/diagnostic_information.hpp>
#include <boost/exception_ptr.hpp>
#include <boost/format.hpp>
#include <boost/make_shared.hpp>

#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"
#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/Redaction.h>
#include <velquor/Utils.h>
#include <velquor/http/HttpRequestPerform.h>
#include <velquor/instagram/Readers.h>
#include <velquor/instagram/Redact.h>
#include <velquor/instagram/SiteAddress.h>
#include <velquor/instagramcommunity/accounts/ICHttpRequestPerform.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/CoreOptions.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/records/Comment.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const char* const kReceiveActivityFeedCategory = "ReceiveActivityFeed";

// Whatever calls process resumes the coroutine, be it a reply, a finished parse or the caller. The
// caller should therefore wait for the callback before asking again; an extra ask would move the
// body on before its step was done.
class ReceiveActivityFeedImpl : public ReceiveActivityFeed,
                                public boost::enable_shared_from_this<ReceiveActivityFeedImpl>
{
public:
    ReceiveActivityFeedImpl(const boost::shared_ptr<WorkerServices>& core,
                            const boost::shared_ptr<Account>& account)
        : core_(core), account_(account), progress_(boost::make_shared<boost::asio::coroutine>())
    {
    }

protected:
    // True means that a step was queued, not that a callback will follow. progress_ is kept after
    // the end, so an ask after the last callback is still accepted, but the finished coroutine
    // does nothing more.
    bool continueProcessImpl(const Callback& callback) override
    {
        const boost::shared_ptr<WorkerServices> core = core_.lock();
        if (!progress_ || !core)
            return false;
        const boost::shared_ptr<ReceiveActivityFeedImpl> self = shared_from_this();
        core->executor().runAsync([self, callback] { self->process(callback); });
        return true;
    }

private:
    static void handle(const Callback& callback, const boost::shared_ptr<ActivityElement>& entry,
                       const boost::system::error_code& error, bool last)
    {
        if (callback)
            callback(entry, error, last);
    }

    // Runs the body up to its next yield.
    void process(const Callback& callback);
    // Sends a GET of the path with the account's cookies; the reply resumes
    // the body.
    void send(const boost::shared_ptr<WorkerServices>& core, const std::string& path,
              const Callback& callback);
    // On the processing pool.
    void read(const Callback& callback);
    // Queued by process for one element; the body stands still at that element until the next ask.
    void deliver(const Callback& callback);

    // Weak, so a reader does not keep the engine alive; each step locks it again and gives up if
    // it is gone.
    boost::weak_ptr<WorkerServices> core_;
    boost::shared_ptr<Account> account_;
    boost::shared_ptr<boost::asio::coroutine> progress_;
    http::HttpSimpleRequest request_;
    http::HttpSimpleResponse reply_;
    instagram::ActivityFeedDescription feed_;
    // Index of the element being delivered. It goes up when the body is resumed, not when the
    // element is handed out, so deliver still finds the right one.
    std::size_t current_ = 0;
    // Written by read on the processing pool, looked at by process once read has queued it.
    boost::exception_ptr readFailure_;
};

// Needs a non-null account_; process checks that before its first send.
void ReceiveActivityFeedImpl::send(const boost::shared_ptr<WorkerServices>& core, const std::string& path,
                                   const Callback& callback)
{
    request_ = prepareSimpleGetPageRequest(core->options().site.origin + path, account_->cookies());
    const http::HttpRequestPerformPtr performer = ICHttpRequestPerform::create(core, account_);
    // Holds the reader, not only its address: a consumer that lets the reader
    // go while a request is out must not leave the reply a dangling reader.
    const boost::shared_ptr<ReceiveActivityFeedImpl> self = shared_from_this();
    // The performer is held by its own reply handler, which keeps it alive until the reply has
    // come.
    performer->perform(request_,
                       [performer, self, callback](const http::HttpSimpleResponse& reply)
                       {
                           // Stored before process is called, because the resumed body looks at
                           // reply_ straight away.
                           self->reply_ = reply;
                           self->process(callback);
                       });
}

// Fills feed_ or readFailure_, then queues process in either case. The body thus resumes on the
// executor instead of the processing pool.
void ReceiveActivityFeedImpl::read(const Callback& callback)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    readFailure_ = boost::exception_ptr();
    try
    {
        instagram::parseAcitityFeed(reply_.content, feed_);
    }
    catch (...)
    {
        readFailure_ = boost::current_exception();
        // Cut and masked: a feed reply may hold tokens.
        core->log()->write(LogLevel::Error, kReceiveActivityFeedCategory,
                           boost::format("parse error: %1%, content:\n %2%") %
                               (readFailure_ ? boost::diagnostic_information(readFailure_) : "<empty>") %
                               instagram::redactTokens(quoteForLog(reply_.content)));
    }
    const boost::shared_ptr<ReceiveActivityFeedImpl> self = shared_from_this();
    core->executor().runAsync([self, callback] { self->process(callback); });
}

// A core that has gone by now is passed on as null: the element is still delivered, but its user,
// photo and comment come back null.
void ReceiveActivityFeedImpl::deliver(const Callback& callback)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    handle(callback, boost::make_shared<ActivityElementImpl>(core, account_, feed_.items[current_]),
           boost::system::error_code(), false);
}

#include <boost/asio/yield.hpp>

void ReceiveActivityFeedImpl::process(const Callback& callback)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core || !progress_)
        return;
    // Checked before anything else, even once finished; the progress stays.
    if (core->accountDisposing(account_))
    {
        handle(callback, nullptr, make_error_code(error::general::account_removed), true);
        return;
    }
    const boost::shared_ptr<ReceiveActivityFeedImpl> self = shared_from_this();
    // A finished coroutine falls straight through here, so after the last callback further calls
    // have no effect.
    reenter(*progress_)
    {
        if (!account_)
        {
            core->log()->write(LogLevel::Error, kReceiveActivityFeedCategory, "Invalid account");
            handle(callback, nullptr, make_error_code(error::general::invalid_argument), true);
            // Marks the coroutine as finished, so a later call does not pick the body up again at
            // this point.
            yield break;
        }

        // Only the error of this reply matters; its content is not read, and the next reply
        // overwrites it.
        yield send(core, "/", callback);
        if (reply_.error)
        {
            logHttpError(core, request_, reply_.error);
            handle(callback, nullptr, reply_.error, true);
            yield break;
        }

        yield send(core, "/accounts/activity/?__a=1", callback);
        if (reply_.error)
        {
            logHttpError(core, request_, reply_.error);
            handle(callback, nullptr, reply_.error, true);
            yield break;
        }

        // The lambda holds the reader while the parse waits its turn on the pool; read itself
        // brings control back to the next line.
        yield core->executor().runProcessing([self, callback] { self->read(callback); });
        // A parse that raised nothing but left feed_.filled unset is reported as a parse error
        // too, so it cannot be mistaken for an empty feed.
        if (readFailure_ || !feed_.filled)
        {
            handle(callback, nullptr, make_error_code(error::instagram::parse_error), true);
            yield break;
        }

        // The end is reported by a callback of its own, without an element. A feed of two gives
        // two callbacks with last false and, on the third ask, one with last true; an empty feed
        // goes straight to that final one.
        for (current_ = 0;; ++current_)
        {
            if (current_ >= feed_.items.size())
            {
                handle(callback, nullptr, boost::system::error_code(), true);
                yield break;
            }
            yield core->executor().runAsync([self, callback] { self->deliver(callback); });
        }
    }
}

#include <boost/asio/unyield.hpp>

} // namespace

ActivityElement::~ActivityElement() = default;

ReceiveActivityFeed::~ReceiveActivityFeed() = default;

// The account is not checked here; a null one is reported through the callback as
// invalid_argument.
boost::shared_ptr<ReceiveActivityFeed>
ReceiveActivityFeed::create(const boost::shared_ptr<WorkerServices>& core,
                            const boost::shared_ptr<Account>& account)
{
    return boost::make_shared<ReceiveActivityFeedImpl>(core, account);
}

bool ReceiveActivityFeed::continueProcess(const Callback& callback)
{
    return continueProcessImpl(callback);
}

// ---------------------------------------------------------------------------

ActivityElementImpl::ActivityElementImpl(const boost::shared_ptr<WorkerServices>& core,
                                         const boost::shared_ptr<Account>& account,
                                         const instagram::ActivityElementDescription& description)
    : core_(core), account_(account), id_(description.id), time_(description.timestamp),
      type_(static_cast<std::uint32_t>(description.type)), typeName_(description.typeName),
      user_(description.user), media_(description.media), comment_(description.comment)
{
}

std::string ActivityElementImpl::id() const
{
    return id_;
}

std::uint32_t ActivityElementImpl::type() const
{
    return type_;
}

std::int64_t ActivityElementImpl::timestamp() const
{
    return static_cast<std::int64_t>(time_ + 0.5);
}

// Builds the record anew on each call. The result is null if the activity names no user, if the
// engine is gone or if no record could be made, so callers must check it.
boost::shared_ptr<User> ActivityElementImpl::user() const
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!user_ || !core)
        return nullptr;
    const UserImpl::Ptr record = UserImpl::create(core, account_.lock(), *user_, true);
    return record ? User::create(record) : nullptr;
}

// Null under the same conditions as user(), here for an activity without media.
boost::shared_ptr<Photo> ActivityElementImpl::photo() const
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!media_ || !core)
        return nullptr;
    const PhotoImpl::Ptr record = PhotoImpl::create(core, account_.lock(), *media_, false);
    return record ? Photo::create(record) : nullptr;
}

// The record serves as the Comment itself, so there is no wrapping step as there is for user and
// photo.
boost::shared_ptr<Comment> ActivityElementImpl::comment() const
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!comment_ || !core)
        return nullptr;
    return CommentImpl::create(core, account_.lock(), *comment_);
}

} // namespace instagramcommunity
} // namespace velquor
