#pragma once

// Every role the Core serves the areas below it in, gathered: the Core
// implements this; each area holds only the roles it uses.

#include <velquor/instagramcommunity/common/AccountServices.h>
#include <velquor/instagramcommunity/common/ActionServices.h>
#include <velquor/instagramcommunity/common/SearchServices.h>

namespace velquor
{
namespace instagramcommunity
{

class EngineServices : public virtual AccountServices,
                       public virtual ActionServices,
                       public virtual SearchServices
{
protected:
    ~EngineServices() = default;
};

} // namespace instagramcommunity
} // namespace velquor
