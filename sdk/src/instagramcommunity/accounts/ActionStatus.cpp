#include <velquor/instagramcommunity/accounts/ActionStatus.h>

#include <ctime>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

long statusNow()
{
    return static_cast<long>(std::time(nullptr));
}

} // namespace

ActionStatus::ActionStatus() = default;
ActionStatus::~ActionStatus() = default;

ActionStatus::StatusTime ActionStatus::get(const std::string& label) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = statuses_.find(label);
    if (found == statuses_.end())
        return StatusTime{NoError, statusNow(), 0};
    return found->second;
}

void ActionStatus::set(const std::string& label, Status status, long time)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto found = statuses_.find(label);
    if (found == statuses_.end())
    {
        statuses_.emplace(label, StatusTime{status, time, 1});
        return;
    }
    StatusTime& entry = found->second;
    entry.count = entry.status == status ? entry.count + 1 : 1;
    entry.status = status;
    entry.time = time;
}

void ActionStatus::set(const std::string& label, Status status)
{
    set(label, status, statusNow());
}

} // namespace instagramcommunity
} // namespace velquor
