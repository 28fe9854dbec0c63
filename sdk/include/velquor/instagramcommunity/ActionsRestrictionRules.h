#pragma once

// The delay rules that pace one account's action queue.

#include <chrono>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/CoreSettings.h>

namespace velquor
{
namespace instagramcommunity
{

class ActionsRestrictionRules
{
public:
    // Optimal intensity.
    static boost::shared_ptr<ActionsRestrictionRules> create();
    static boost::shared_ptr<ActionsRestrictionRules> create(ActionsIntensity intensity);

    explicit ActionsRestrictionRules(ActionsIntensity intensity);

    ActionsIntensity intensity() const;

private:
    ActionsIntensity intensity_;
};

} // namespace instagramcommunity
} // namespace velquor
