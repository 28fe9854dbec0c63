/*
 * Gives callers a front for a UsersListInternal: the list's added, removed and loaded signals
 * become one-user batches delivered to a callback on the executor. startEx() stores that callback
 * and then asks the list to replay its loaded users, which come back through the same signal path.
 * The front also keeps an attribute bag that is stored per account and relationship type. It holds
 * the services, the account and the list weakly, so each use has to lock them and cope with null.
 * The mutex guards the callback, the list handle and the bag, and it is released before the
 * callback runs.
 */
#include <velquor/instagramcommunity/accounts/UsersList.h>

#include <velquor/AsyncContext.h>
#include <velquor/Log.h>
#include <velquor/instagramcommunity/accounts/UsersListInternal.h>
#include <velquor/instagramcommunity/common/Account.h>
#include <velquor/instagramcommunity/common/WorkerServices.h>
#include <velquor/instagramcommunity/db/Database.h>

#include "../../details/CurrentException.h"
#include "../../details/MakeSharedHelper.h"

namespace velquor
{
namespace instagramcommunity
{

// The order matters. connect() needs shared_from_this(), so it cannot run in the constructor, and
// loadAttributes() needs the connected_ flag and the type that connect() sets.
boost::shared_ptr<RelationshipUsers> UsersList::create(const boost::shared_ptr<WorkerServices>& core,
                                                       const boost::shared_ptr<Account>& account,
                                                       const boost::shared_ptr<UsersListInternal>& list)
{
    const boost::shared_ptr<UsersList> front = velquor::details::makeShared<UsersList>(core, account);
    front->connect(list);
    front->loadAttributes();
    return front;
}

UsersList::UsersList(const boost::shared_ptr<WorkerServices>& core, const boost::shared_ptr<Account>& account)
    : core_(core), account_(account)
{
}

// A null list leaves the front unconnected: no events arrive, and attributes are neither loaded
// nor stored.
void UsersList::connect(const boost::shared_ptr<UsersListInternal>& list)
{
    if (!list)
        return;
    const boost::shared_ptr<UsersList> self = shared_from_this();
    typedef UsersListNotifier::Signal::slot_type Slot;
    // The slots capture a weak pointer because a shared one, kept inside the list's signals, would
    // hold the front alive as long as the list. Tracking it also lets the signal drop the slots
    // once the front is gone.
    const boost::weak_ptr<UsersList> weak = self;
    list->addedSignal().connect(Slot(
                                    [weak](const boost::shared_ptr<User>& user)
                                    {
                                        if (const boost::shared_ptr<UsersList> front = weak.lock())
                                            front->add(user);
                                    })
                                    .track_foreign(weak));
    list->removedSignal().connect(Slot(
                                      [weak](const boost::shared_ptr<User>& user)
                                      {
                                          if (const boost::shared_ptr<UsersList> front = weak.lock())
                                              front->remove(user);
                                      })
                                      .track_foreign(weak));
    list->loadedSignal().connect(Slot(
                                     [weak](const boost::shared_ptr<User>& user)
                                     {
                                         if (const boost::shared_ptr<UsersList> front = weak.lock())
                                             front->load(user);
                                     })
                                     .track_foreign(weak));
    // The list handle, the flag and the type change under one lock, so attribute() never sees
    // connected_ set without the matching type.
    std::lock_guard<std::mutex> lock(mutex_);
    list_ = list;
    connected_ = true;
    type_ = list->type();
}

// Queues one event for the callback. The captured self keeps the front alive until the task has
// run; without services the event is dropped.
void UsersList::performAction(const boost::shared_ptr<User>& user, Action action)
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<UsersList> self = shared_from_this();
    core->executor().runAsync(
        [self, user, action]
        {
            BatchCallback callback;
            {
                // The callback is read when the task runs, not when it was queued, so an event
                // uses the latest one set by startEx(). It is copied so that it can be called
                // without the lock; otherwise a callback that calls attribute() would deadlock on
                // mutex_.
                std::lock_guard<std::mutex> lock(self->mutex_);
                callback = self->callback_;
            }
            if (callback)
                callback(Batch{UserAndAction{user, action}});
        });
}

void UsersList::startEx(const BatchCallback& callback)
{
    {
        // Stored before the replay is queued, so the loaded users find the callback in place. It
        // is kept even when the services are gone and nothing can be queued.
        std::lock_guard<std::mutex> lock(mutex_);
        callback_ = callback;
    }
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    if (!core)
        return;
    const boost::shared_ptr<UsersList> self = shared_from_this();
    core->executor().runAsync(
        [self]
        {
            // receive() raises the loaded signal for each stored user, which leads to load() and
            // performAction() and so to one further task per user. The signal reaches every front
            // connected to the list, not just this one.
            if (const boost::shared_ptr<UsersListInternal> stored = self->list())
                stored->receive();
        });
}

void UsersList::add(const boost::shared_ptr<User>& user)
{
    performAction(user, Add);
}

void UsersList::remove(const boost::shared_ptr<User>& user)
{
    performAction(user, Remove);
}

void UsersList::load(const boost::shared_ptr<User>& user)
{
    performAction(user, Load);
}

void UsersList::pause() {}

void UsersList::resume() {}

// Memory is updated first and stays updated if the write fails or is skipped. The bag's text and
// the type are copied under the lock, so the database call runs without holding it.
void UsersList::attribute(const std::string& name, const std::string& value)
{
    std::string text;
    DatabaseRelationshipType type;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        setAttribute(name, value);
        if (!connected_)
            return;
        text = serializeAttributes();
        type = type_;
    }
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    const boost::shared_ptr<Account> account = account_.lock();
    // The row is found by account identifier and type, so without an identifier the attribute
    // lives in memory only.
    if (!core || !account || !account->identifier())
        return;
    try
    {
        core->database().updateRelationshipAttributes(*account->identifier(), static_cast<int>(type), text);
    }
    catch (...)
    {
        core->log()->write(LogLevel::Error, "UsersList",
                           "attribute: " + velquor::details::currentExceptionText());
    }
}

std::string UsersList::attribute(const std::string& name) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return getAttribute(name);
}

// Replaces nothing in storage: it only reads the saved text into the bag. A failed read is logged
// and not passed on, so create() still returns a usable front.
void UsersList::loadAttributes()
{
    const boost::shared_ptr<WorkerServices> core = core_.lock();
    const boost::shared_ptr<Account> account = account_.lock();
    std::lock_guard<std::mutex> lock(mutex_);
    // type_ is set by connect(), so it must not be used as a key before connected_ is true.
    if (!core || !account || !connected_ || !account->identifier())
        return;
    try
    {
        deserializeAttributes(
            core->database().loadRelationshipAttributes(*account->identifier(), static_cast<int>(type_)));
    }
    catch (...)
    {
        core->log()->write(LogLevel::Error, "UsersList",
                           "loadAttributes: " + velquor::details::currentExceptionText());
    }
}

// Returns null when the list has been destroyed or was never connected, so callers must test the
// result.
boost::shared_ptr<UsersListInternal> UsersList::list() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return list_.lock();
}

} // namespace instagramcommunity
} // namespace velquor
