#pragma once

// How a publication's photo is cut and turned before it is stored: a manual
// crop with a rotation from the post editor, the automatic crop into the
// aspect bounds of the publication's type, or nothing.

#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/scheduling/Post.h>

namespace velquor
{
namespace instagramcommunity
{

class ImageTransform
{
public:
    virtual bool cropEnabled() const = 0;
    virtual bool cropAuto() const = 0;
    virtual std::uint32_t cropWidth() const = 0;
    virtual std::uint32_t cropHeight() const = 0;
    virtual std::uint32_t cropXOffset() const = 0;
    virtual std::uint32_t cropYOffset() const = 0;
    // Clockwise degrees; 90, 180 and 270 rotate, any other value means none.
    virtual std::int32_t rotation() const = 0;
    virtual ~ImageTransform();

    static boost::shared_ptr<ImageTransform> createCrop(int rotation, unsigned width, unsigned height,
                                                        unsigned xOffset, unsigned yOffset);
    static boost::shared_ptr<ImageTransform> createCropAuto(int rotation);
    static boost::shared_ptr<ImageTransform> createEmpty();
};

class ImageTransfromCrop : public ImageTransform
{
public:
    ImageTransfromCrop(bool enabled, std::uint32_t width, std::uint32_t height, std::uint32_t xOffset,
                       std::uint32_t yOffset, bool automatic, std::int32_t rotation);

    bool cropEnabled() const override { return enabled_; }
    bool cropAuto() const override { return automatic_; }
    std::uint32_t cropWidth() const override { return width_; }
    std::uint32_t cropHeight() const override { return height_; }
    std::uint32_t cropXOffset() const override { return xOffset_; }
    std::uint32_t cropYOffset() const override { return yOffset_; }
    std::int32_t rotation() const override { return rotation_; }

private:
    bool enabled_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::uint32_t xOffset_;
    std::uint32_t yOffset_;
    bool automatic_;
    std::int32_t rotation_;
};

class ImageTransformWorker
{
public:
    // Upright per EXIF, cropped, rotated, without metadata: three lossless
    // passes. Empty on any failure, including a crop that cannot be made.
    // The transform may be null. The crop aims at the bounds that the
    // publication check applies to that type (a story keeps a tall photo
    // whole).
    static std::vector<unsigned char> ApplyTransform(const std::vector<unsigned char>& jpeg,
                                                     const boost::shared_ptr<ImageTransform>& transform,
                                                     PublicationType type);
    // The automatic crop of this photo as explicit numbers, or an empty
    // transform when the photo needs none. Throws what the JPEG worker throws.
    static boost::shared_ptr<ImageTransform> AutoTransform(const std::vector<unsigned char>& jpeg);
};

class ImageTransformHelper
{
public:
    // AutoTransform of the file's bytes; an unreadable file gives empty bytes,
    // which the JPEG library refuses.
    static boost::shared_ptr<ImageTransform> AutoTransform(const std::string& path);
};

} // namespace instagramcommunity
} // namespace velquor
