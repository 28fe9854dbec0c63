/*
 * Supplies daily caps per kind of action, either given directly or taken from computed daily
 * limits. The base class answers every query with the largest unsigned value, meaning no practical
 * cap, and the implementation here overrides all of them with fixed numbers. The create overloads
 * funnel into the one taking four caps.
 */
#include <velquor/instagramcommunity/common/Restrictions.h>

#include <algorithm>
#include <limits>

#include <boost/make_shared.hpp>

namespace velquor
{
namespace instagramcommunity
{

namespace
{

// The caps are const and set once, so an instance can't change after creation.
class RestrictionsImpl : public Restrictions
{
public:
    RestrictionsImpl(unsigned likes, unsigned relationships, unsigned comments, unsigned other)
        : likes_(likes), relationships_(relationships), comments_(comments), other_(other)
    {
    }

    unsigned daylyLikes() const override { return likes_; }
    unsigned daylyRelationships() const override { return relationships_; }
    unsigned daylyComments() const override { return comments_; }
    // The labels are those of actionTypeToString and must match exactly; others, including
    // "action.null", get the remaining cap.
    unsigned daylyByType(const std::string& label) const override
    {
        if (label == "action.like")
            return likes_;
        if (label == "action.comment")
            return comments_;
        if (label == "action.relationship")
            return relationships_;
        return other_;
    }

private:
    const unsigned likes_;
    const unsigned relationships_;
    const unsigned comments_;
    const unsigned other_;
};

// Negative counts become 0. A plain cast would turn -1 into 4294967295 and lift the cap.
unsigned restrictionCap(std::int32_t count)
{
    return static_cast<unsigned>(std::max<std::int32_t>(count, 0));
}

} // namespace

boost::shared_ptr<Restrictions> Restrictions::create(unsigned likes, unsigned relationships,
                                                     unsigned comments, unsigned other)
{
    return boost::make_shared<RestrictionsImpl>(likes, relationships, comments, other);
}

boost::shared_ptr<Restrictions> Restrictions::create(unsigned likes, unsigned relationships,
                                                     unsigned comments)
{
    // Other actions get the largest signed 32-bit value, not the unsigned maximum of the base
    // class.
    return create(likes, relationships, comments, 2147483647u);
}

boost::shared_ptr<Restrictions> Restrictions::create(const DailyActionsLimits& caps)
{
    // The order is likes, relationships, comments. All are unsigned, so a swap would compile
    // unnoticed.
    return create(restrictionCap(caps.likes), restrictionCap(caps.relationships),
                  restrictionCap(caps.comments));
}

std::chrono::nanoseconds Restrictions::day()
{
    // 24 * 60 * 60 seconds in nanoseconds.
    return std::chrono::nanoseconds(86400000000000LL);
}

Restrictions::Restrictions() = default;
Restrictions::~Restrictions() = default;

unsigned Restrictions::daylyLikes() const
{
    return std::numeric_limits<unsigned>::max();
}

unsigned Restrictions::daylyRelationships() const
{
    return std::numeric_limits<unsigned>::max();
}

unsigned Restrictions::daylyComments() const
{
    return std::numeric_limits<unsigned>::max();
}

unsigned Restrictions::daylyByType(const std::string&) const
{
    return std::numeric_limits<unsigned>::max();
}

} // namespace instagramcommunity
} // namespace velquor
