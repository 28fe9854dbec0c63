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
class WorkerServices;

namespace scheduler
{

inline constexpr char kLogCategory[] = "PostScheduler";

// "Now" for deciding whether a post is due: the engine's posting clock, or
// the system clock without an engine.
PostTime postingNow(const boost::shared_ptr<WorkerServices>& core);

inline std::string idOf(const boost::shared_ptr<PostImpl>& post)
{
    return uuidToStringEx(post->databaseId());
}

} // namespace scheduler
} // namespace instagramcommunity
} // namespace velquor
