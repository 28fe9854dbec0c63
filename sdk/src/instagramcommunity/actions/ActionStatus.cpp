/*
 * Keeps one refusal message per label behind a mutex, so that threads can set and read messages at
 * the same time. A later message replaces the earlier one, and an unknown label reads as an empty
 * string.
 */
#include <velquor/instagramcommunity/ActionStatus.h>

namespace velquor
{
namespace instagramcommunity
{

ActionStatus::ActionStatus() = default;
ActionStatus::~ActionStatus() = default;

void ActionStatus::setRefusal(const std::string& label, const std::string& message)
{
    std::lock_guard<std::mutex> lock(mutex_);
    refusals_[label] = message;
}

std::string ActionStatus::refusal(const std::string& label) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = refusals_.find(label);
    return found == refusals_.end() ? std::string() : found->second;
}

} // namespace instagramcommunity
} // namespace velquor
