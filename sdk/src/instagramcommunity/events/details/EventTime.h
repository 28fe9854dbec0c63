#pragma once

#include <chrono>
#include <cstdint>

namespace velquor
{
namespace instagramcommunity
{
namespace details
{

// The second d before now, truncating toward zero as the stored windows do.
inline long secondsBefore(long now, std::chrono::nanoseconds d)
{
    return static_cast<long>((static_cast<std::int64_t>(now) * 1000000000LL - d.count()) / 1000000000LL);
}

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
