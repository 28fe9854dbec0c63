#pragma once

// What the reading stages of the services share: how much of a reply goes into
// a log line, and their general error.

#include <cstddef>

#include <boost/system/error_code.hpp>

#include <velquor/instagramcommunity/common/ErrorCategories.h>

namespace velquor
{
namespace instagramcommunity
{
namespace stage
{

// How much of a reply goes into a log line.
constexpr std::size_t kLoggedReply = 300;

} // namespace stage
} // namespace instagramcommunity
} // namespace velquor
