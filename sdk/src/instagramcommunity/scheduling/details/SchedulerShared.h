#pragma once

// What the scheduler's intake and driver files share.

#include <string>

#include <boost/shared_ptr.hpp>

#include "scheduling/details/PostImpl.h"
#include <velquor/sqlite/Uuid.h>

namespace velquor
{
namespace instagramcommunity
{
namespace scheduler
{

inline constexpr char kLogCategory[] = "PostScheduler";

inline std::string idOf(const boost::shared_ptr<PostImpl>& post)
{
    return uuidToStringEx(post->databaseId());
}

} // namespace scheduler
} // namespace instagramcommunity
} // namespace velquor
