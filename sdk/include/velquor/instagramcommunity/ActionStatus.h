#pragma once

// The last refusal Instagram gave per action label.

#include <map>
#include <mutex>
#include <string>

namespace velquor
{
namespace instagramcommunity
{

class ActionStatus
{
public:
    ActionStatus();
    ~ActionStatus();

    void setRefusal(const std::string& label, const std::string& message);
    // Empty when the label was never refused.
    std::string refusal(const std::string& label) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> refusals_;
};

} // namespace instagramcommunity
} // namespace velquor
