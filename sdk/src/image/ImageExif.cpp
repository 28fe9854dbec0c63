#include "velquor/image/ImageProperties.h"

#include <ostream>

#include <boost/shared_ptr.hpp>
#include <libexif/exif-data.h>

#include "velquor/ZqLog.h"

namespace velquor
{
namespace image
{
namespace image_exif
{

void parse_image_properties(const unsigned char* data, std::size_t size, image_properties& properties)
{
    if (data == nullptr || size == 0)
        return;
    // Segments that are not EXIF (XMP, ICC, vendor data) load as empty data.
    const boost::shared_ptr<ExifData> exif(exif_data_new_from_data(data, static_cast<unsigned int>(size)),
                                           [](ExifData* d)
                                           {
                                               if (d != nullptr)
                                                   exif_data_unref(d);
                                           });
    if (!exif)
        return;
    static const ExifIfd order[] = {EXIF_IFD_0, EXIF_IFD_1, EXIF_IFD_EXIF, EXIF_IFD_GPS,
                                    EXIF_IFD_INTEROPERABILITY};
    for (const ExifIfd ifd : order)
    {
        ExifEntry* entry = exif_content_get_entry(exif->ifd[ifd], EXIF_TAG_ORIENTATION);
        // A tag of another format or too short to hold a number tells nothing.
        if (entry == nullptr || entry->data == nullptr || entry->size < 2)
            continue;
        const int orientation = exif_get_short(entry->data, exif_data_get_byte_order(exif.get()));
        zq_log_info.print_record_header(*zq_log_info.stream)
            << "[image_exif::parse_image_properties] EXIF_TAG_ORIENTATION found : " << orientation
            << std::endl;
        properties.orientation = orientation;
        return;
    }
}

} // namespace image_exif
} // namespace image
} // namespace velquor
