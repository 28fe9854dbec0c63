/*
 * Keeps a running count of actions per type, with one mutex held around every read and change.
 */
#include <velquor/instagramcommunity/records/ActionInProgressStatus.h>

namespace velquor
{
namespace instagramcommunity
{

void ActionInProgressStatus::incActionsInProgress(InstagramActionType type)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++counts_[type];
}

void ActionInProgressStatus::decActionsInProgress(InstagramActionType type)
{
    std::lock_guard<std::mutex> lock(mutex_);
    int& count = counts_[type];
    // A decrement with no matching increment leaves the count at 0, so it cannot cancel out a
    // later increment.
    if (count > 0)
        --count;
}

int ActionInProgressStatus::actionsInProgress(InstagramActionType type) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_[type];
}

} // namespace instagramcommunity
} // namespace velquor
