/*
 * Carries one ActionsIntensity, set at construction and read back through intensity().
 */
#include <velquor/instagramcommunity/ActionsRestrictionRules.h>

#include <boost/make_shared.hpp>

namespace velquor
{
namespace instagramcommunity
{

// Callers that name no intensity get Optimal; the other overload takes the level as given, without
// any check.
boost::shared_ptr<ActionsRestrictionRules> ActionsRestrictionRules::create()
{
    return create(ActionsIntensity::Optimal);
}

boost::shared_ptr<ActionsRestrictionRules> ActionsRestrictionRules::create(ActionsIntensity intensity)
{
    return boost::make_shared<ActionsRestrictionRules>(intensity);
}

ActionsRestrictionRules::ActionsRestrictionRules(ActionsIntensity intensity) : intensity_(intensity) {}

ActionsIntensity ActionsRestrictionRules::intensity() const
{
    return intensity_;
}

} // namespace instagramcommunity
} // namespace velquor
