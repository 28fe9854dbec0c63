// Lossless transforms of arbitrary bytes: the worker either throws its own
// error or returns a JPEG that the library reads back, never larger than the
// source in the transformed frame. The first byte picks the rotation and
// the crop; the rest is the JPEG.

#include "velquor/image/JpegWorker.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "velquor/ZqError.h"
#include "velquor/ZqLog.h"

namespace
{

// Sizes from the first SOF marker, or false; headers that promise gigabytes
// of coefficients are left out so the run tests logic, not the allocator.
bool declaredSize(const std::vector<unsigned char>& jpeg, unsigned& width, unsigned& height)
{
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i)
    {
        if (jpeg[i] == 0xFF && jpeg[i + 1] >= 0xC0 && jpeg[i + 1] <= 0xCF && jpeg[i + 1] != 0xC4 &&
            jpeg[i + 1] != 0xC8 && jpeg[i + 1] != 0xCC)
        {
            height = unsigned(jpeg[i + 5]) << 8 | jpeg[i + 6];
            width = unsigned(jpeg[i + 7]) << 8 | jpeg[i + 8];
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = []
    {
        velquor::zq_log_warning.stream = &velquor::fake_stream;
        velquor::zq_log_info.stream = &velquor::fake_stream;
        return true;
    }();
    (void)quiet;
    if (size < 1)
        return 0;
    const unsigned char choice = data[0];
    const std::vector<unsigned char> jpeg(data + 1, data + size);
    unsigned width = 0;
    unsigned height = 0;
    if (declaredSize(jpeg, width, height) && std::uint64_t(width) * height > 4u * 1024 * 1024)
        return 0;

    static const int rotations[] = {0, 90, 180, 270};
    velquor::Optional<int> rotation;
    if (choice & 4)
        rotation = rotations[choice & 3];
    velquor::Optional<velquor::image::JpegWorker::Rect> crop;
    if (choice & 8)
        crop = velquor::image::JpegWorker::Rect{(choice >> 4) * 3u, (choice >> 5) * 5u, 1u + (choice >> 2),
                                                7u + choice};

    velquor::image::JpegWorker worker;
    std::vector<unsigned char> result;
    try
    {
        result = worker.TransformImage(jpeg, crop, rotation);
    }
    catch (const velquor::errors::error&)
    {
        return 0;
    }
    try
    {
        const velquor::image::Image out = worker.DecodeJpegHeader(result);
        const bool swapped = rotation && (*rotation == 90 || *rotation == 270);
        const bool oriented =
            !rotation && worker.properties()->orientation >= 5 && worker.properties()->orientation <= 8;
        const unsigned limitW = swapped || oriented ? height : width;
        const unsigned limitH = swapped || oriented ? width : height;
        if (unsigned(out.GetWidth()) > limitW || unsigned(out.GetHeight()) > limitH || out.GetWidth() <= 0)
            std::abort();
    }
    catch (const velquor::errors::error&)
    {
        std::abort(); // what we wrote must read back
    }
    return 0;
}
