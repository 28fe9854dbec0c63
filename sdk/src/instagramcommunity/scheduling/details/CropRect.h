#pragma once

// The crop rule between the upright photo and the JPEG worker.

#include <vector>

#include <boost/shared_ptr.hpp>

#include "velquor/Optional.h"
#include "velquor/image/JpegWorker.h"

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

// The crop to take from the prepared (upright) photo, or none. A crop whose
// arithmetic would reach a side of 0 or less throws velquor::errors::error.
Optional<image::JpegWorker::Rect> createCropRect(const std::vector<unsigned char>& preparedJpeg,
                                                 const boost::shared_ptr<ImageTransform>& transform);

} // namespace details
} // namespace instagramcommunity
} // namespace velquor
