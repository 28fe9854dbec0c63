#pragma once

// Every role in which the Core serves the areas below it, gathered for the
// Core to implement. It lives with the Core so that no lower area can take
// it whole: each includes only the roles it uses, from common/.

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
