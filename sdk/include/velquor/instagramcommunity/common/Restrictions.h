#pragma once

// The daily caps per action label that the task queues check an action
// against, over the last day. The default object caps nothing; the Core holds
// at most one current object, and a replacement does not change an object
// already handed out. Immutable once made.

#include <chrono>
#include <string>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/common/ICRateLimits.h>

namespace velquor
{
namespace instagramcommunity
{

class Restrictions
{
public:
    static boost::shared_ptr<Restrictions> create(unsigned likes, unsigned relationships, unsigned comments,
                                                  unsigned other);
    // Every other label gets 2147483647.
    static boost::shared_ptr<Restrictions> create(unsigned likes, unsigned relationships, unsigned comments);
    // The three counts of the daily limits; a negative count caps at 0.
    static boost::shared_ptr<Restrictions> create(const DailyActionsLimits& caps);
    // The window the caps count over: 24 hours.
    static std::chrono::nanoseconds day();

    Restrictions();
    virtual ~Restrictions();

    // 4294967295 here: no count ever exceeds it.
    virtual unsigned daylyLikes() const;
    virtual unsigned daylyRelationships() const;
    virtual unsigned daylyComments() const;
    virtual unsigned daylyByType(const std::string& label) const;
};

} // namespace instagramcommunity
} // namespace velquor
