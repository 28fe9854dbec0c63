#pragma once

// What the APPn segments of a JPEG tell about how to show it.

#include <cstddef>

namespace velquor
{
namespace image
{

struct image_properties
{
    // The EXIF orientation tag (1 to 8 in valid data); 0 when none was found.
    int orientation = 0;
};

namespace image_exif
{

// Fills the orientation when one APPn segment's payload (the bytes after its
// length field) holds EXIF data with that tag; otherwise leaves it alone.
void parse_image_properties(const unsigned char* data, std::size_t size, image_properties& properties);

} // namespace image_exif
} // namespace image
} // namespace velquor
