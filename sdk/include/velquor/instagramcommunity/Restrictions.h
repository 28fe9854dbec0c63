#pragma once

// The daily caps per action category that the action queues check an action
// against. The Core holds the current object; a replacement does not change
// an object already handed out.

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/ICRateLimits.h>

namespace velquor
{
namespace instagramcommunity
{

class Restrictions
{
public:
    static boost::shared_ptr<Restrictions> create(const DailyActionsLimits& caps);

    explicit Restrictions(const DailyActionsLimits& caps);

    const DailyActionsLimits& dailyCaps() const;

private:
    const DailyActionsLimits caps_;
};

} // namespace instagramcommunity
} // namespace velquor
