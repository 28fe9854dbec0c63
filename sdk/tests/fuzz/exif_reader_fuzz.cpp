// The EXIF reader on one APPn payload of arbitrary bytes: it never reads out
// of bounds and only ever stores a 16-bit orientation.

#include "velquor/image/ImageProperties.h"

#include <cstdint>
#include <cstdlib>

#include "velquor/ZqLog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = []
    {
        velquor::zq_log_info.stream = &velquor::fake_stream;
        return true;
    }();
    (void)quiet;
    velquor::image::image_properties properties;
    properties.orientation = -1;
    velquor::image::image_exif::parse_image_properties(data, size, properties);
    if (properties.orientation < -1 || properties.orientation > 0xFFFF)
        std::abort();
    return 0;
}
