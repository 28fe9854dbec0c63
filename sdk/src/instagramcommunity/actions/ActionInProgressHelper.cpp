/*
 * Counts running actions by type on the internal records of users and posts, so that a caller can
 * ask whether one of them is already being worked on. Starting an action raises the count and
 * finishing lowers it, so the two calls must pair up with the same type. An action on a post marks
 * the post's owner as well. The starts that take one user or one post leave the pairing to the
 * caller, while the one that takes both returns an object that lowers its counts when it is
 * released or destroyed.
 */
#include <velquor/instagramcommunity/records/ActionInProgressStatus.h>

#include <velquor/instagramcommunity/records/Photo.h>
#include <velquor/instagramcommunity/records/User.h>

#include "records/details/PhotoImpl.h"
#include "records/details/UserImpl.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

boost::shared_ptr<ActionInProgressStatus> markRecord(const boost::shared_ptr<User>& user)
{
    return user ? boost::shared_ptr<ActionInProgressStatus>(user->getImpl())
                : boost::shared_ptr<ActionInProgressStatus>();
}

boost::shared_ptr<ActionInProgressStatus> markRecord(const boost::shared_ptr<Photo>& photo)
{
    return photo ? boost::shared_ptr<ActionInProgressStatus>(photo->getImpl())
                 : boost::shared_ptr<ActionInProgressStatus>();
}

// The post's record, then its owner's: what an action on a post marks.
std::vector<boost::shared_ptr<ActionInProgressStatus>> postMarkRecords(const boost::shared_ptr<Photo>& photo)
{
    // Holds zero, one or two records and no null ones, so callers loop over the result without
    // checks.
    std::vector<boost::shared_ptr<ActionInProgressStatus>> records;
    if (!photo)
        return records;
    if (const boost::shared_ptr<ActionInProgressStatus> own = markRecord(photo))
        records.push_back(own);
    const boost::shared_ptr<Photo::Impl>& impl = photo->getImpl();
    if (impl)
        if (const boost::shared_ptr<ActionInProgressStatus> owner = markRecord(impl->user()))
            records.push_back(owner);
    return records;
}

} // namespace

// --- marks held by one action ---------------------------------------------------------------

ActionInProgressMarks::ActionInProgressMarks(ActionInProgressMarks&& other) noexcept
    : type_(other.type_), marked_(std::move(other.marked_))
{
    // The source must end up with no records, or its destructor would lower the same counts a
    // second time.
    other.marked_.clear();
}

ActionInProgressMarks& ActionInProgressMarks::operator=(ActionInProgressMarks&& other) noexcept
{
    // Without this check a self-assignment would release the very marks it should keep.
    if (this != &other)
    {
        // The marks held so far are lowered first, while type_ is still the type they were raised
        // with.
        release();
        type_ = other.type_;
        marked_ = std::move(other.marked_);
        other.marked_.clear();
    }
    return *this;
}

ActionInProgressMarks::~ActionInProgressMarks()
{
    release();
}

void ActionInProgressMarks::release()
{
    // The list is swapped out before any count is lowered, so marked_ is already empty during the
    // loop. A second call, such as the destructor after onFinishAction, finds nothing to do.
    std::vector<boost::shared_ptr<ActionInProgressStatus>> marked;
    marked.swap(marked_);
    for (const boost::shared_ptr<ActionInProgressStatus>& record : marked)
        record->decActionsInProgress(type_);
}

bool ActionInProgressMarks::empty() const
{
    return marked_.empty();
}

// --- setting and releasing ------------------------------------------------------------------

void ActionInProgressHelperInternal::onStartAction(const boost::shared_ptr<Photo>& photo,
                                                   InstagramActionType type)
{
    for (const boost::shared_ptr<ActionInProgressStatus>& record : postMarkRecords(photo))
        record->incActionsInProgress(type);
}

void ActionInProgressHelperInternal::onStartAction(const boost::shared_ptr<User>& user,
                                                   InstagramActionType type)
{
    onStartActionImpl(markRecord(user).get(), type);
}

void ActionInProgressHelperInternal::onFinishAction(const boost::shared_ptr<Photo>& photo,
                                                    InstagramActionType type)
{
    for (const boost::shared_ptr<ActionInProgressStatus>& record : postMarkRecords(photo))
        record->decActionsInProgress(type);
}

void ActionInProgressHelperInternal::onFinishAction(const boost::shared_ptr<User>& user,
                                                    InstagramActionType type)
{
    onFinishActionImpl(markRecord(user).get(), type);
}

// Keeps the exact records it raised, so the release lowers those same ones even if the post has
// another owner by then.
ActionInProgressMarks ActionInProgressHelperInternal::onStartAction(const boost::shared_ptr<User>& user,
                                                                    const boost::shared_ptr<Photo>& photo,
                                                                    InstagramActionType type)
{
    ActionInProgressMarks marks;
    marks.type_ = type;
    if (const boost::shared_ptr<ActionInProgressStatus> record = markRecord(user))
        marks.marked_.push_back(record);
    // A user who also owns the post is listed twice: the count goes up by 2 here and down by 2 on
    // release, so it still balances.
    for (const boost::shared_ptr<ActionInProgressStatus>& record : postMarkRecords(photo))
        marks.marked_.push_back(record);
    for (const boost::shared_ptr<ActionInProgressStatus>& record : marks.marked_)
        record->incActionsInProgress(type);
    return marks;
}

void ActionInProgressHelperInternal::onFinishAction(ActionInProgressMarks& marks)
{
    marks.release();
}

void ActionInProgressHelperInternal::onStartActionImpl(ActionInProgressStatus* status,
                                                       InstagramActionType type)
{
    if (status)
        status->incActionsInProgress(type);
}

void ActionInProgressHelperInternal::onFinishActionImpl(ActionInProgressStatus* status,
                                                        InstagramActionType type)
{
    if (status)
        status->decActionsInProgress(type);
}

int ActionInProgressHelperInternal::actionInProgressCountImpl(ActionInProgressStatus* status,
                                                              InstagramActionType type)
{
    // A missing record counts as zero, so a null user or post reads as not in progress.
    return status ? status->actionsInProgress(type) : 0;
}

bool ActionInProgressHelperInternal::actionInProgressImpl(ActionInProgressStatus* status,
                                                          InstagramActionType type)
{
    return actionInProgressCountImpl(status, type) > 0;
}

// --- asking ---------------------------------------------------------------------------------

bool ActionInProgressHelper::actionInProgress(const boost::shared_ptr<Photo>& photo, InstagramActionType type)
{
    // Asks the post's own record only, not its owner's. The temporary shared pointer lives until
    // the whole expression ends, so the raw pointer stays valid during the call.
    return ActionInProgressHelperInternal::actionInProgressImpl(markRecord(photo).get(), type);
}

bool ActionInProgressHelper::actionInProgress(const boost::shared_ptr<User>& user, InstagramActionType type)
{
    return ActionInProgressHelperInternal::actionInProgressImpl(markRecord(user).get(), type);
}

bool isUnderProcessing(const boost::shared_ptr<User>& user, const boost::shared_ptr<Photo>& photo,
                       InstagramActionType type)
{
    // One marked side is enough. A null user or post is left out, and with both null the answer is
    // false.
    return (user && ActionInProgressHelper::actionInProgress(user, type)) ||
           (photo && ActionInProgressHelper::actionInProgress(photo, type));
}

} // namespace instagramcommunity
} // namespace velquor
