#pragma once

// Small builders shared by the scheduled-post tests: times on one fixed day,
// JPEGs of a given size, and post records made without an engine.

#include <chrono>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "scheduling/details/PostImpl.h"

namespace velquor
{
namespace instagramcommunity
{
namespace test
{

// hour:minute:second UTC on 2026-03-01.
PostTime at(int hour, int minute, int second = 0);

// A plain grey baseline JPEG of that size, made in memory.
std::vector<unsigned char> grayJpeg(int width, int height);

// A post of count empty publications with the given status, posting time
// and window end, made without an engine (nothing is written).
boost::shared_ptr<PostImpl> post(PostStatus status, PostTime postingTime, PostTime tryPostingTill,
                                 int count = 1, PostType type = PostType::FeedPhoto);

} // namespace test
} // namespace instagramcommunity
} // namespace velquor
