#pragma once

// A decoded picture, or only its dimensions when it comes from a header read.

#include <vector>

namespace velquor
{
namespace image
{

class Image
{
public:
    // stride and channels are -1 for a header-only image, whose pixels are empty.
    Image(const std::vector<unsigned char>& pixels, int width, int height, int stride, int channels);
    // Copies height x stride bytes from data.
    Image(const unsigned char* data, int width, int height, int stride, int channels);

    const unsigned char* GetPtr() const { return pixels_.data(); }
    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    int GetStride() const { return stride_; }
    int GetChannelNumber() const { return channels_; }

private:
    std::vector<unsigned char> pixels_;
    int width_;
    int height_;
    int stride_;
    int channels_;
};

} // namespace image
} // namespace velquor
