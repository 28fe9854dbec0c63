#pragma once

// In-progress marks: while an action waits in a task's queue or runs, the
// user and the post it concerns count it under its type code, so that a
// second task of the account does not act on the same target at once. The
// counts live in the user and post records and are never stored.

#include <map>
#include <mutex>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/common/InstagramActionType.h>

namespace velquor
{
namespace instagramcommunity
{

class Photo;
class User;

// A base of the user and post records. Reading or changing a code the map
// does not hold adds it with 0. Each record's map has its own lock.
class ActionInProgressStatus
{
public:
    void incActionsInProgress(InstagramActionType type);
    // Never below 0: a release without its mark changes nothing.
    void decActionsInProgress(InstagramActionType type);
    int actionsInProgress(InstagramActionType type) const;

protected:
    ~ActionInProgressStatus() = default;

private:
    mutable std::mutex mutex_;
    mutable std::map<InstagramActionType, int> counts_;
};

// What one action marked, released exactly once. The action tasks keep one
// per queued action, so a later change of the action's user, post or the
// post's owner cannot make the release miss or hit another record.
class ActionInProgressMarks
{
public:
    ActionInProgressMarks() = default;
    ActionInProgressMarks(ActionInProgressMarks&& other) noexcept;
    ActionInProgressMarks& operator=(ActionInProgressMarks&& other) noexcept;
    ActionInProgressMarks(const ActionInProgressMarks&) = delete;
    ActionInProgressMarks& operator=(const ActionInProgressMarks&) = delete;
    // Releases what is still held.
    ~ActionInProgressMarks();

    // Releases the marks; later calls do nothing.
    void release();
    bool empty() const;

private:
    friend class ActionInProgressHelperInternal;

    InstagramActionType type_ = InstagramActionType::Null;
    std::vector<boost::shared_ptr<ActionInProgressStatus>> marked_;
};

class ActionInProgressHelperInternal
{
public:
    // +1 on the post's record and on its owner's record (when there are
    // such); nothing for a null post.
    static void onStartAction(const boost::shared_ptr<Photo>& photo, InstagramActionType type);
    static void onStartAction(const boost::shared_ptr<User>& user, InstagramActionType type);
    // The same with -1, never below 0.
    static void onFinishAction(const boost::shared_ptr<Photo>& photo, InstagramActionType type);
    static void onFinishAction(const boost::shared_ptr<User>& user, InstagramActionType type);

    // Marks the user, the post and the post's owner as onStartAction does and
    // returns what was marked, for one exact release.
    static ActionInProgressMarks onStartAction(const boost::shared_ptr<User>& user,
                                               const boost::shared_ptr<Photo>& photo,
                                               InstagramActionType type);
    // Releases the marks; a second call finds nothing left to release.
    static void onFinishAction(ActionInProgressMarks& marks);

    static void onStartActionImpl(ActionInProgressStatus* status, InstagramActionType type);
    static void onFinishActionImpl(ActionInProgressStatus* status, InstagramActionType type);
    static int actionInProgressCountImpl(ActionInProgressStatus* status, InstagramActionType type);
    static bool actionInProgressImpl(ActionInProgressStatus* status, InstagramActionType type);
};

class ActionInProgressHelper
{
public:
    // False for a post or user without record; the pointers must not be null.
    static bool actionInProgress(const boost::shared_ptr<Photo>& photo, InstagramActionType type);
    static bool actionInProgress(const boost::shared_ptr<User>& user, InstagramActionType type);
};

// Whether an action of the type is in progress on the user or on the post
// (either may be null).
bool isUnderProcessing(const boost::shared_ptr<User>& user, const boost::shared_ptr<Photo>& photo,
                       InstagramActionType type);

} // namespace instagramcommunity
} // namespace velquor
