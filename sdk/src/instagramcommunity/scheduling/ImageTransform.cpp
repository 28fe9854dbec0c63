#include "velquor/instagramcommunity/scheduling/ImageTransform.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <boost/exception/errinfo_api_function.hpp>
#include <boost/exception/info.hpp>
#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>

#include "scheduling/details/CropRect.h"
#include "velquor/ZqError.h"
#include "velquor/ZqFOpen.h"
#include "velquor/instagramcommunity/scheduling/PostRules.h"

namespace velquor
{
namespace instagramcommunity
{

namespace
{

const std::uint32_t kAllBits = std::numeric_limits<std::uint32_t>::max();

[[noreturn]] void refuse()
{
    BOOST_THROW_EXCEPTION(errors::error() << boost::errinfo_api_function("createCropRect"));
}

// Shrinks side by step while tooLong(side) holds, as a loop of single steps
// would, but without walking a huge side down one step at a time. Refuses
// when the side would reach 0 or below first.
template <class TooLong> void shrink(std::uint32_t& side, std::uint32_t step, TooLong tooLong)
{
    if (!tooLong(side))
        return;
    // The quotients grow with the side, so the first fitting side is found
    // by bisection over the number of steps: lowest is known too few,
    // highest is known enough.
    std::uint32_t lowest = 0;
    std::uint32_t highest = (side - 1) / step; // the most steps that leave a positive side
    if (tooLong(side - highest * step))
        refuse();
    while (highest - lowest > 1)
    {
        const std::uint32_t middle = lowest + (highest - lowest) / 2;
        if (tooLong(side - middle * step))
            lowest = middle;
        else
            highest = middle;
    }
    side -= highest * step;
}

} // namespace

ImageTransform::~ImageTransform() = default;

ImageTransfromCrop::ImageTransfromCrop(bool enabled, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t xOffset, std::uint32_t yOffset, bool automatic,
                                       std::int32_t rotation)
    : enabled_(enabled), width_(width), height_(height), xOffset_(xOffset), yOffset_(yOffset),
      automatic_(automatic), rotation_(rotation)
{
}

boost::shared_ptr<ImageTransform> ImageTransform::createCrop(int rotation, unsigned width, unsigned height,
                                                             unsigned xOffset, unsigned yOffset)
{
    return boost::make_shared<ImageTransfromCrop>(true, width, height, xOffset, yOffset, false, rotation);
}

boost::shared_ptr<ImageTransform> ImageTransform::createCropAuto(int rotation)
{
    return boost::make_shared<ImageTransfromCrop>(true, kAllBits, kAllBits, 0, 0, true, rotation);
}

boost::shared_ptr<ImageTransform> ImageTransform::createEmpty()
{
    return boost::make_shared<ImageTransfromCrop>(false, kAllBits, kAllBits, 0, 0, false, 0);
}

namespace details
{

Optional<image::JpegWorker::Rect> createCropRect(const std::vector<unsigned char>& preparedJpeg,
                                                 const boost::shared_ptr<ImageTransform>& transform,
                                                 PublicationType type)
{
    if (!transform || !transform->cropEnabled())
        return Optional<image::JpegWorker::Rect>();
    const AspectBounds bounds = aspectBounds(type);

    if (transform->cropAuto())
    {
        image::JpegWorker worker;
        const image::Image header = worker.DecodeJpegHeader(preparedJpeg);
        const std::uint32_t width = static_cast<std::uint32_t>(header.GetWidth());
        const std::uint32_t height = static_cast<std::uint32_t>(header.GetHeight());
        const double ratio = static_cast<double>(height) / static_cast<double>(width);
        if (ratio >= bounds.min && ratio <= bounds.max)
            return Optional<image::JpegWorker::Rect>();
        // The rule cuts 16 pixels more than the bound needs; a photo too
        // small for that has nothing left to publish.
        if (ratio < bounds.min)
        {
            // For the feed 1 / 0.519 is exactly 1.9267822736030829.
            const double full = std::trunc(height * (1.0 / bounds.min));
            if (full <= 16)
                refuse();
            const std::uint32_t cropWidth = static_cast<std::uint32_t>(full) - 16;
            return image::JpegWorker::Rect{(width - cropWidth) / 2, 0, cropWidth, height};
        }
        const double full = std::trunc(width * bounds.max);
        if (full <= 16)
            refuse();
        const std::uint32_t cropHeight = static_cast<std::uint32_t>(full) - 16;
        return image::JpegWorker::Rect{0, (height - cropHeight) / 2, width, cropHeight};
    }

    std::uint32_t w = transform->cropWidth();
    std::uint32_t h = transform->cropHeight();
    const std::uint32_t x = transform->cropXOffset();
    const std::uint32_t y = transform->cropYOffset();
    const std::int32_t rotation = transform->rotation();
    // Sums in double: a side near the top of the unsigned range must not wrap.
    const auto quotient = [](double a, double b) { return a / b; };
    if (rotation == 90 || rotation == 270)
    {
        // The sides are exchanged after the rotation.
        if (h == 0)
            refuse();
        const std::uint32_t hh = h;
        shrink(w, 32, [&](std::uint32_t side) { return quotient(side + 32.0, hh) > bounds.max; });
        const std::uint32_t ww = w;
        shrink(h, 32, [&](std::uint32_t side) { return quotient(ww, side + 32.0) < bounds.min; });
    }
    else
    {
        if (w == 0)
            refuse();
        const std::uint32_t ww = w;
        shrink(h, 16, [&](std::uint32_t side) { return quotient(side + 16.0, ww) > bounds.max; });
        const std::uint32_t hh = h;
        shrink(w, 16, [&](std::uint32_t side) { return quotient(hh, side + 16.0) < bounds.min; });
    }
    return image::JpegWorker::Rect{x, y, w, h};
}

} // namespace details

std::vector<unsigned char>
ImageTransformWorker::ApplyTransform(const std::vector<unsigned char>& jpeg,
                                     const boost::shared_ptr<ImageTransform>& transform, PublicationType type)
{
    try
    {
        const std::vector<unsigned char> prepared = image::JpegWorker().PrepareImage(jpeg);
        const Optional<image::JpegWorker::Rect> rectangle =
            details::createCropRect(prepared, transform, type);
        // No EXIF is left after the first pass, so this one only crops.
        const std::vector<unsigned char> cropped =
            image::JpegWorker().TransformImage(prepared, rectangle, Optional<int>());
        const Optional<int> rotation = transform ? Optional<int>(transform->rotation()) : Optional<int>();
        return image::JpegWorker().TransformImage(cropped, Optional<image::JpegWorker::Rect>(), rotation);
    }
    catch (...)
    {
        // The scheduler refuses a post whose photo comes back empty.
        return std::vector<unsigned char>();
    }
}

boost::shared_ptr<ImageTransform> ImageTransformWorker::AutoTransform(const std::vector<unsigned char>& jpeg)
{
    const std::vector<unsigned char> prepared = image::JpegWorker().PrepareImage(jpeg);
    const Optional<image::JpegWorker::Rect> rectangle =
        details::createCropRect(prepared, ImageTransform::createCropAuto(0), PublicationType::FeedPhoto);
    if (!rectangle)
        return ImageTransform::createEmpty();
    return ImageTransform::createCrop(0, rectangle->width, rectangle->height, rectangle->x, rectangle->y);
}

boost::shared_ptr<ImageTransform> ImageTransformHelper::AutoTransform(const std::string& path)
{
    return ImageTransformWorker::AutoTransform(readRegularFile(path, PostRules::kMaxPhotoFileBytes));
}

} // namespace instagramcommunity
} // namespace velquor
