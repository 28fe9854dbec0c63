#pragma once

// One action of an action task on a user or a post. The kinds (follow, like,
// comment and their reverses) derive from it; a stored action comes back
// through create. The base drives the protocol the action tasks use (check,
// prepare, perfrom, cancel), turns every report into the action's status and
// writes the action's row whenever something stored changes.

#include <mutex>
#include <string>

#include <boost/format/format_fwd.hpp>
#include <boost/function.hpp>
#include <boost/optional/optional.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/system/error_code.hpp>
#include <boost/weak_ptr.hpp>

#include <velquor/inheritable_enable_shared_from_this.h>
#include <velquor/instagram/Descriptions.h>
#include <velquor/instagramcommunity/common/InstagramActionType.h>
#include <velquor/instagramcommunity/db/DatabaseEntries.h>
#include <velquor/instagramcommunity/db/DatabaseStorable.h>

namespace velquor
{
enum class LogLevel : int;

namespace instagramcommunity
{

class Account;
class ActionTaskSettings;
class Comment;
class Core;
class ActionServices;
class Photo;
class User;

// What a report says; 0, 2, 4 and 5 are final for the action tasks.
enum ActionResultStatus : int
{
    ActionResultDone = 0,
    ActionResultProgress = 1,
    ActionResultNotDone = 2,
    ActionResultError = 3,
    ActionResultFailedAfterRetries = 4,
    ActionResultCancelled = 5,
    // Taken back out of the account's queue unperformed (its clean).
    ActionResultTakenBack = 6,
    ActionResultPrepared = 7,
};

// The stored status of an action; a stored row may carry any number.
enum InstagramActionStatus : int
{
    InstagramActionPending = 0,
    InstagramActionCompleted = 1,
    InstagramActionFailed = 4,
    InstagramActionSkipped = 5,
    InstagramActionCancelled = 6,
};

struct ActionResult
{
    ActionResult(const boost::shared_ptr<User>& user, ActionResultStatus status,
                 const boost::system::error_code& error);
    ActionResult(const boost::shared_ptr<User>& user, const boost::shared_ptr<Photo>& photo,
                 ActionResultStatus status, const boost::system::error_code& error);
    ActionResult(const boost::shared_ptr<Photo>& photo, ActionResultStatus status,
                 const boost::system::error_code& error);
    ActionResult(const boost::shared_ptr<Comment>& comment, const boost::shared_ptr<Photo>& photo,
                 ActionResultStatus status, const boost::system::error_code& error);

    ActionResultStatus status;
    boost::shared_ptr<User> user;
    boost::shared_ptr<Photo> photo;
    boost::shared_ptr<Comment> comment;
    boost::optional<instagram::StatusDescription> description;
    boost::system::error_code error;
    // Filled in by perfrom with the action's count of reports.
    int retryCount = 0;
};

class InstagramAction : public DatabaseStorable, public inheritable_enable_shared_from_this<InstagramAction>
{
public:
    typedef boost::function<void(const boost::shared_ptr<InstagramAction>&, const ActionResult&)> Callback;

    // Re-creates a stored action by the row's task type; null when no kind
    // can make it (a row without type, a type with no kind, a record the kind
    // refuses or cannot read).
    static boost::shared_ptr<InstagramAction> create(const boost::shared_ptr<ActionServices>& core,
                                                     const boost::shared_ptr<Account>& account,
                                                     const DatabaseActionEntry& entry,
                                                     const boost::shared_ptr<ActionTaskSettings>& settings);

    ~InstagramAction() override;

    const boost::shared_ptr<Account>& account() const;
    // Null once the engine is gone.
    boost::shared_ptr<Core> getCore() const;

    InstagramActionType type() const;
    std::string serialize() const;
    std::string description() const;
    std::string brief() const;
    std::string typeId() const;
    boost::shared_ptr<Photo> photo() const;
    boost::shared_ptr<User> user() const;
    boost::shared_ptr<Comment> comment() const;

    // The two setters of a stored subject write the row when it changed.
    void setPhoto(const boost::shared_ptr<Photo>& photo);
    void setUser(const boost::shared_ptr<User>& user);
    void setComment(const boost::shared_ptr<Comment>& comment);

    InstagramActionStatus status() const;
    void status(InstagramActionStatus value);
    int retryCount() const;
    boost::optional<boost::uuids::uuid> actionTaskId() const;
    void actionTaskId(const boost::optional<boost::uuids::uuid>& id);
    bool automaticDatabaseWriting() const;
    void setAutomaticDatabaseWriting(bool on);

    DatabaseActionEntry toDatabaseEntry() const;
    void forceWriteToDb();
    // Writes only while automatic writing is off.
    void writeToDb();
    // Writes when the action has a task, a record and an entry that differs
    // from the last one written.
    void automaticWriteToDb();
    // The row as the database holds it, for an action made from it whose
    // user and post rows hold what a write would store: an entry equal to it
    // is then not written again.
    void storedAs(DatabaseActionEntry row);

    // Under the kind's label, prefixed with "[description] "; nothing once
    // the engine is gone.
    void log(LogLevel level, const std::string& text) const;
    void log(LogLevel level, const boost::format& text) const;

    // General 1 fails the action, general 3 skips it.
    boost::system::error_code check();
    // Report on the engine's working pool, never on the caller's thread;
    // nothing when the engine is gone or disposing.
    void prepare(const Callback& callback);
    void perfrom(const Callback& callback);
    void cancel(const Callback& callback);

protected:
    InstagramAction(const boost::shared_ptr<ActionServices>& core, const boost::shared_ptr<Account>& account);

    // The engine's services; null once the engine is gone.
    boost::shared_ptr<ActionServices> services() const;

    virtual boost::system::error_code checkImpl() = 0;
    virtual void perfromImpl(const Callback& callback) = 0;
    // Empty keeps the action from being written automatically.
    virtual std::string serializeImpl() const = 0;
    virtual InstagramActionType typeImpl() const = 0;
    virtual std::string descriptionImpl() const = 0;
    virtual std::string briefImpl() const = 0;
    virtual void setPhotoImpl(const boost::shared_ptr<Photo>& photo) = 0;
    virtual void setUserImpl(const boost::shared_ptr<User>& user) = 0;
    virtual void setCommentImpl(const boost::shared_ptr<Comment>& comment) = 0;
    virtual boost::shared_ptr<Photo> photoImpl() const = 0;
    virtual boost::shared_ptr<User> userImpl() const = 0;
    virtual boost::shared_ptr<Comment> commentImpl() const = 0;
    virtual std::string typeIdImpl() const = 0;

private:
    // The new status after one report; may turn the report into a failure.
    void judgeReport(ActionResult& result, bool hasCallback);
    void postStep(const Callback& callback, bool cancelling);

    boost::weak_ptr<ActionServices> core_;
    boost::shared_ptr<Account> account_;
    // A cancel step and a report of one action may meet on two threads: the
    // status, the retry count and the row are changed under this lock.
    mutable std::recursive_mutex mutex_;
    boost::optional<boost::uuids::uuid> actionTaskId_;
    InstagramActionStatus status_ = InstagramActionPending;
    int retryCount_ = 0;
    bool automaticDatabaseWriting_ = true;
    DatabaseActionEntry lastWritten_;
};

} // namespace instagramcommunity
} // namespace velquor
