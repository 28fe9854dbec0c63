/*
 * Wraps the daily action limits given at creation in a shared object and hands them back by const
 * reference; no code here changes them.
 */
#include <velquor/instagramcommunity/Restrictions.h>

#include <boost/make_shared.hpp>

namespace velquor
{
namespace instagramcommunity
{

boost::shared_ptr<Restrictions> Restrictions::create(const DailyActionsLimits& caps)
{
    return boost::make_shared<Restrictions>(caps);
}

Restrictions::Restrictions(const DailyActionsLimits& caps) : caps_(caps) {}

const DailyActionsLimits& Restrictions::dailyCaps() const
{
    return caps_;
}

} // namespace instagramcommunity
} // namespace velquor
