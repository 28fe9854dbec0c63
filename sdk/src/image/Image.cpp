/*
 * Holds pixel rows with their dimensions, taken from a vector as it stands or copied from raw
 * memory.
 */
#include "velquor/image/Image.h"

#include <cstddef>

namespace velquor
{
namespace image
{

Image::Image(const std::vector<unsigned char>& pixels, int width, int height, int stride, int channels)
    : pixels_(pixels), width_(width), height_(height), stride_(stride), channels_(channels)
{
}

Image::Image(const unsigned char* data, int width, int height, int stride, int channels)
    : width_(width), height_(height), stride_(stride), channels_(channels)
{
    // Null data or a non-positive height or stride leaves the pixels empty. The product is
    // computed in size_t, not int.
    if (data != nullptr && height > 0 && stride > 0)
        pixels_.assign(data, data + static_cast<std::size_t>(height) * static_cast<std::size_t>(stride));
}

} // namespace image
} // namespace velquor
