#pragma once

// Reads JPEG dimensions and rewrites JPEGs losslessly on their DCT
// coefficients (EXIF orientation applied, crop, rotation, metadata dropped).
// Also a plain pixel decoder and encoder. One worker serves one operation at a
// time; the library objects of each call are made and released by that call.
// Library failures throw velquor::errors::error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "velquor/Optional.h"
#include "velquor/image/Image.h"
#include "velquor/image/ImageProperties.h"

struct jpeg_decompress_struct;

namespace velquor
{
namespace image
{

namespace details
{
struct ErrorManager;
}

class JpegWorker
{
public:
    // A crop in pixels of the image as it is after the orientation or rotation.
    struct Rect
    {
        std::uint32_t x;
        std::uint32_t y;
        std::uint32_t width;
        std::uint32_t height;
    };

    JpegWorker();
    ~JpegWorker();
    JpegWorker(const JpegWorker&) = delete;
    JpegWorker& operator=(const JpegWorker&) = delete;

    // Header-only images. A file that cannot be opened throws std::invalid_argument.
    Image DecodeJpegHeader(const std::string& path);
    Image DecodeJpegHeader(const std::vector<unsigned char>& jpeg);

    Image DecodeJpeg(const unsigned char* data, std::size_t size);
    // One or three channels only.
    std::vector<unsigned char> EncodeJpeg(const Image& image, int quality);

    // A given rotation (90, 180, 270 clockwise; anything else means none)
    // replaces the EXIF orientation. The crop's left and top edges move down
    // to the iMCU grid and its size grows by as much; partial iMCUs that a
    // flip or rotation cannot move are dropped. The result keeps no APPn or
    // comment segment but the library's own JFIF or Adobe one.
    std::vector<unsigned char> TransformImage(const std::vector<unsigned char>& jpeg,
                                              const Optional<Rect>& crop, const Optional<int>& rotation);
    // Upright per the EXIF orientation, without metadata.
    std::vector<unsigned char> PrepareImage(const std::vector<unsigned char>& jpeg);

    // Marker processor for the APPn segments TransformImage looks into.
    bool jpeg_read_app(jpeg_decompress_struct* cinfo);

    // The orientation found by the last TransformImage; null before the first.
    const boost::shared_ptr<image_properties>& properties() const { return properties_; }

private:
    boost::shared_ptr<details::ErrorManager> error_;
    boost::shared_ptr<image_properties> properties_;
};

} // namespace image
} // namespace velquor
