#include "db/details/RandomUuid.h"

#include <velquor/sqlite/Uuid.h>

namespace velquor
{
namespace instagramcommunity
{
namespace details
{

boost::uuids::uuid genRandomUuid()
{
    return velquor::generateUuid();
}

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
