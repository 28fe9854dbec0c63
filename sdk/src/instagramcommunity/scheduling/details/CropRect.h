#pragma once

// The crop rule between the upright photo and the JPEG worker.

#include <limits>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "velquor/Optional.h"
#include "velquor/image/JpegWorker.h"
#include "velquor/instagramcommunity/scheduling/Post.h"

namespace velquor
{
namespace instagramcommunity
{

class ImageTransform;

namespace details
{

// Feed photos: height / width within these bounds, both included.
constexpr double kMinFeedRatio = 0.519;
constexpr double kMaxFeedRatio = 1.262;
// Story photos may be very tall, never flat.
constexpr double kMinStoryRatio = 0.001;

// The height / width a publication's photo may have, both bounds included:
// what the publication check accepts is what the crop aims for.
struct AspectBounds
{
    double min;
    double max;
};

constexpr AspectBounds aspectBounds(PublicationType type)
{
    return type == PublicationType::StoryPhoto
               ? AspectBounds{kMinStoryRatio, std::numeric_limits<double>::infinity()}
               : AspectBounds{kMinFeedRatio, kMaxFeedRatio};
}

// The crop to take from the prepared (upright) photo, or none, for a
// publication of that type. A crop whose arithmetic would reach a side of 0
// or less throws velquor::errors::error.
Optional<image::JpegWorker::Rect> createCropRect(const std::vector<unsigned char>& preparedJpeg,
                                                 const boost::shared_ptr<ImageTransform>& transform,
                                                 PublicationType type);

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
