#include <velquor/instagramcommunity/actions/InstagramAction.h>

#include <utility>

#include <boost/exception/diagnostic_information.hpp>
#include <boost/format.hpp>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/actions/ActionFactory.h>
#include <velquor/instagramcommunity/common/ActionServices.h>
#include <velquor/instagramcommunity/common/CoreSettings.h>
#include <velquor/instagramcommunity/common/EngineUtils.h>
#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/db/Database.h>
#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>

#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"

namespace velquor
{
namespace instagramcommunity
{

// --- the report -----------------------------------------------------------------------------

ActionResult::ActionResult(const boost::shared_ptr<User>& user, ActionResultStatus status,
                           const boost::system::error_code& error)
    : status(status), user(user), error(error)
{
}

ActionResult::ActionResult(const boost::shared_ptr<User>& user, const boost::shared_ptr<Photo>& photo,
                           ActionResultStatus status, const boost::system::error_code& error)
    : status(status), user(user), photo(photo), error(error)
{
}

ActionResult::ActionResult(const boost::shared_ptr<Photo>& photo, ActionResultStatus status,
                           const boost::system::error_code& error)
    : status(status), photo(photo), error(error)
{
}

ActionResult::ActionResult(const boost::shared_ptr<Comment>& comment, const boost::shared_ptr<Photo>& photo,
                           ActionResultStatus status, const boost::system::error_code& error)
    : status(status), photo(photo), comment(comment), error(error)
{
}

// --- re-creating a stored action ------------------------------------------------------------

boost::shared_ptr<InstagramAction>
InstagramAction::create(const boost::shared_ptr<ActionServices>& core,
                        const boost::shared_ptr<Account>& account, const DatabaseActionEntry& entry,
                        const boost::shared_ptr<ActionTaskSettings>& settings)
{
    if (!entry.actionTaskType)
        return boost::shared_ptr<InstagramAction>();
    boost::shared_ptr<InstagramAction> action;
    try
    {
        action = ActionFactory::get().create(static_cast<InstagramActionType>(*entry.actionTaskType), core,
                                             account, entry.json, settings);
    }
    catch (...)
    {
        // One unreadable record must not stop the loading of the others.
        if (core)
            core->log()->write(LogLevel::Error, "InstagramAction",
                               "Can't create action: json: '" + entry.json +
                                   "', message: " + boost::current_exception_diagnostic_information(true));
        return boost::shared_ptr<InstagramAction>();
    }
    if (!action)
        return action;
    action->status(static_cast<InstagramActionStatus>(entry.status));
    action->databaseId(entry.id);
    return action;
}

// --- life and plain fields ------------------------------------------------------------------

InstagramAction::InstagramAction(const boost::shared_ptr<ActionServices>& core,
                                 const boost::shared_ptr<Account>& account)
    : core_(core), account_(account)
{
}

InstagramAction::~InstagramAction() = default;

const boost::shared_ptr<Account>& InstagramAction::account() const
{
    return account_;
}

boost::shared_ptr<Core> InstagramAction::getCore() const
{
    const boost::shared_ptr<ActionServices> core = core_.lock();
    return core ? core->owningCore() : boost::shared_ptr<Core>();
}

boost::shared_ptr<ActionServices> InstagramAction::services() const
{
    return core_.lock();
}

InstagramActionType InstagramAction::type() const
{
    return typeImpl();
}

std::string InstagramAction::serialize() const
{
    return serializeImpl();
}

std::string InstagramAction::description() const
{
    return descriptionImpl();
}

std::string InstagramAction::brief() const
{
    return briefImpl();
}

std::string InstagramAction::typeId() const
{
    return typeIdImpl();
}

boost::shared_ptr<Photo> InstagramAction::photo() const
{
    return photoImpl();
}

boost::shared_ptr<User> InstagramAction::user() const
{
    return userImpl();
}

boost::shared_ptr<Comment> InstagramAction::comment() const
{
    return commentImpl();
}

void InstagramAction::setPhoto(const boost::shared_ptr<Photo>& photo)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    setPhotoImpl(photo);
    automaticWriteToDb();
}

void InstagramAction::setUser(const boost::shared_ptr<User>& user)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    setUserImpl(user);
    automaticWriteToDb();
}

void InstagramAction::setComment(const boost::shared_ptr<Comment>& comment)
{
    setCommentImpl(comment);
}

InstagramActionStatus InstagramAction::status() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return status_;
}

void InstagramAction::status(InstagramActionStatus value)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    status_ = value;
    automaticWriteToDb();
}

int InstagramAction::retryCount() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return retryCount_;
}

boost::optional<boost::uuids::uuid> InstagramAction::actionTaskId() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return actionTaskId_;
}

void InstagramAction::actionTaskId(const boost::optional<boost::uuids::uuid>& id)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    actionTaskId_ = id;
    automaticWriteToDb();
}

bool InstagramAction::automaticDatabaseWriting() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return automaticDatabaseWriting_;
}

void InstagramAction::setAutomaticDatabaseWriting(bool on)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    automaticDatabaseWriting_ = on;
}

// --- the row --------------------------------------------------------------------------------

DatabaseActionEntry InstagramAction::toDatabaseEntry() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    DatabaseActionEntry entry;
    entry.id = databaseId();
    entry.json = serializeImpl();
    entry.status = status_;
    entry.timestamp = 0;
    entry.actionTaskId = actionTaskId_;
    const boost::shared_ptr<Photo> post = photoImpl();
    if (post && post->getImpl())
        entry.photoId = post->getImpl()->databaseId();
    const boost::shared_ptr<User> target = userImpl();
    if (target && target->getImpl())
        entry.userId = target->getImpl()->databaseId();
    return entry;
}

namespace
{

bool sameEntry(const DatabaseActionEntry& a, const DatabaseActionEntry& b)
{
    return a.id == b.id && a.status == b.status && a.timestamp == b.timestamp && a.json == b.json &&
           a.actionTaskId == b.actionTaskId && a.photoId == b.photoId && a.userId == b.userId;
}

} // namespace

void InstagramAction::automaticWriteToDb()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // An action without a task is never written: its text is not made for
    // nothing (a loaded action gets its post and user before its task).
    if (!automaticDatabaseWriting_ || !actionTaskId_)
        return;
    const DatabaseActionEntry entry = toDatabaseEntry();
    if (entry.json.empty() || sameEntry(entry, lastWritten_))
        return;
    forceWriteToDb();
}

void InstagramAction::storedAs(DatabaseActionEntry row)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    lastWritten_ = std::move(row);
}

void InstagramAction::writeToDb()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!automaticDatabaseWriting_)
        forceWriteToDb();
}

void InstagramAction::forceWriteToDb()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const boost::shared_ptr<Photo> post = photoImpl();
    if (post && post->getImpl())
        post->getImpl()->writeToDb();
    const boost::shared_ptr<User> target = userImpl();
    if (target && target->getImpl())
        target->getImpl()->writeToDb();
    const DatabaseActionEntry entry = toDatabaseEntry();
    const boost::shared_ptr<ActionServices> core = services();
    if (!core)
        return;
    try
    {
        databaseId(core->database().updateAction(entry));
        // Only a write that happened counts: a failed one is tried again at
        // the next change, so a finished action never reloads as pending.
        lastWritten_ = entry;
    }
    catch (...)
    {
        log(LogLevel::Error,
            "InstagramAction::forceWriteToDb: " + boost::current_exception_diagnostic_information(true));
    }
}

// --- log ------------------------------------------------------------------------------------

void InstagramAction::log(LogLevel level, const std::string& text) const
{
    const boost::shared_ptr<ActionServices> core = services();
    if (!core)
        return;
    core->log()->write(level, typeIdImpl(), "[" + descriptionImpl() + "] " + text);
}

void InstagramAction::log(LogLevel level, const boost::format& text) const
{
    log(level, text.str());
}

// --- the protocol ---------------------------------------------------------------------------

boost::system::error_code InstagramAction::check()
{
    const boost::system::error_code result = checkImpl();
    if (result == make_error_code(error::general::invalid_argument))
        status(InstagramActionFailed);
    else if (result == make_error_code(error::general::action_skipped))
        status(InstagramActionSkipped);
    return result;
}

void InstagramAction::judgeReport(ActionResult& result, bool hasCallback)
{
    ++retryCount_;
    const boost::shared_ptr<ActionServices> core = services();
    const int retryLimit = core && core->settings() ? core->settings()->actionErrorRetryCount() : 2;
    InstagramActionStatus next = InstagramActionPending;
    if (result.status == ActionResultDone)
        next = InstagramActionCompleted;
    else if (result.status == ActionResultProgress)
        next = InstagramActionPending;
    else if (result.description && result.description->spam.value_or(false))
        next = InstagramActionPending;
    else if (isTooManyRequestsError(result.error))
        next = InstagramActionPending;
    else if (result.error == make_error_code(error::instagram::max_follows_count_reached))
        next = InstagramActionPending;
    else if (result.error == make_error_code(error::general::action_skipped))
        next = InstagramActionSkipped;
    else if (result.status == ActionResultError && retryCount_ > retryLimit)
    {
        next = InstagramActionFailed;
        if (hasCallback)
            result.status = ActionResultFailedAfterRetries;
    }
    status_ = next;
    automaticWriteToDb();
}

void InstagramAction::perfrom(const Callback& callback)
{
    const boost::shared_ptr<InstagramAction> self = shared_from_this();
    perfromImpl(
        [self, callback](const boost::shared_ptr<InstagramAction>& acting, const ActionResult& report)
        {
            ActionResult result = report;
            int retries = 0;
            {
                std::lock_guard<std::recursive_mutex> lock(self->mutex_);
                if (self->services())
                {
                    try
                    {
                        self->judgeReport(result, !callback.empty());
                    }
                    catch (...)
                    {
                        if (const boost::shared_ptr<ActionServices> core = self->services())
                            core->log()->write(LogLevel::Error, "InstagramAction",
                                               "Error: " +
                                                   boost::current_exception_diagnostic_information(true));
                    }
                }
                retries = self->retryCount_;
            }
            if (callback)
            {
                result.retryCount = retries;
                callback(acting, result);
            }
        });
}

void InstagramAction::postStep(const Callback& callback, bool cancelling)
{
    const boost::shared_ptr<ActionServices> core = services();
    if (!core)
        return;
    const boost::shared_ptr<InstagramAction> self = shared_from_this();
    core->executor().runAsync(
        [self, callback, cancelling]()
        {
            ActionResultStatus reported = ActionResultPrepared;
            if (cancelling)
            {
                self->status(InstagramActionCancelled);
                reported = ActionResultCancelled;
            }
            const ActionResult result(self->user(), self->photo(), reported, boost::system::error_code());
            if (!callback)
                return;
            try
            {
                callback(self, result);
            }
            catch (...)
            {
                if (const boost::shared_ptr<ActionServices> engine = self->services())
                    engine->log()->write(
                        LogLevel::Fatal, "InstagramAction",
                        std::string(cancelling ? "InstagramAction::cancel" : "InstagramAction::prepare") +
                            ": exception: " + boost::current_exception_diagnostic_information(true));
            }
        });
}

void InstagramAction::prepare(const Callback& callback)
{
    postStep(callback, false);
}

void InstagramAction::cancel(const Callback& callback)
{
    postStep(callback, true);
}

} // namespace instagramcommunity
} // namespace velquor
