#pragma once

#include <boost/uuid/uuid.hpp>

namespace velquor
{
namespace instagramcommunity
{
namespace details
{

// A new row id: random version 4 with the RFC 4122 variant from getrandom;
// a failing source throws an error naming "getrandom".
boost::uuids::uuid genRandomUuid();

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
