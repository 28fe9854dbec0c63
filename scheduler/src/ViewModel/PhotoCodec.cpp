/*
 * Re-encodes an upright three-channel JPEG with libjpeg and builds a shrunken preview from the
 * same rows. recode opens the file, readHeader decides whether the photo belongs here, then
 * transcode passes each row from the decompressor to both the compressor and PreviewGatherer.
 * Codecs holds what libjpeg works with and frees it on each way out of recode. A library error
 * jumps out of the current step through the shared ErrorManager, so both steps call setjmp before
 * their first library call. The caller's result is filled in only after transcode has succeeded.
 */
#include "ViewModel/PhotoCodec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <QFile>

#include <jpeglib.h>

#include <velquor/ZqFOpen.h>

namespace ViewModel
{
namespace PhotoCodec
{

namespace
{

// Qt's JPEG writer at its default quality.
constexpr int kQuality = 75;

struct ErrorManager
{
    // Must stay the first member: libjpeg hands back a pointer to it, and failExit casts that
    // pointer to the whole ErrorManager.
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

// libjpeg requires error_exit not to return. The jump lands in whichever of readHeader and
// transcode called setjmp last, and that step then takes its failure branch.
[[noreturn]] void failExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Warnings (a truncated scan among them) leave the rest grey, as Qt's
// reader does; nothing is printed.
void quietMessage(j_common_ptr) {}

// Output into a buffer that grows by realloc: large blocks move without a
// copy, and pages are touched only as far as they are written.
struct Destination
{
    jpeg_destination_mgr pub;
    unsigned char* data = nullptr;
    std::size_t capacity = 0;
};

void initDestination(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<Destination*>(info->dest);
    dest->pub.next_output_byte = dest->data;
    dest->pub.free_in_buffer = dest->capacity;
}

// Called when the buffer is full. The whole capacity counts as written, since libjpeg does not
// keep free_in_buffer current at this point. The block grows by half: 100,000 bytes become
// 150,000, and writing goes on at offset 100,000 with 50,000 free.
boolean emptyDestination(j_compress_ptr info)
{
    auto* dest = reinterpret_cast<Destination*>(info->dest);
    const std::size_t used = dest->capacity;
    const std::size_t capacity = used + used / 2;
    auto* grown = static_cast<unsigned char*>(std::realloc(dest->data, capacity));
    // On failure realloc leaves the old block valid and still in dest->data, so the jump loses
    // nothing and Codecs frees it.
    if (!grown)
        info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
    dest->data = grown;
    dest->capacity = capacity;
    dest->pub.next_output_byte = grown + used;
    dest->pub.free_in_buffer = capacity - used;
    return TRUE;
}

void termDestination(j_compress_ptr) {}

// Puts the number together byte by byte, so neither the machine's byte order nor alignment
// matters. The little-endian bytes 12 01 (hex) give p[1] << 8 | p[0] = 0x0112.
std::uint32_t readUnsigned(const unsigned char* p, int bytes, bool bigEndian)
{
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint32_t(p[bigEndian ? i : bytes - 1 - i]) << (8 * (bytes - 1 - i));
    return value;
}

// The orientation in the first IFD of an EXIF block: 1 to 8, 1 without the
// tag, 0 when the block cannot be read.
int orientationOf(const unsigned char* data, std::size_t size)
{
    if (size < 6 + 8 || std::memcmp(data, "Exif\0\0", 6) != 0)
        return 0;
    const unsigned char* tiff = data + 6;
    const std::size_t length = size - 6;
    bool big;
    if (std::memcmp(tiff, "MM", 2) == 0)
        big = true;
    else if (std::memcmp(tiff, "II", 2) == 0)
        big = false;
    else
        return 0;
    if (readUnsigned(tiff + 2, 2, big) != 42)
        return 0;
    const std::uint32_t ifd = readUnsigned(tiff + 4, 4, big);
    // The offset comes from the file, so it is compared with length before the subtraction, which
    // would otherwise wrap around as unsigned.
    if (ifd > length || length - ifd < 2)
        return 0;
    const std::uint32_t entries = readUnsigned(tiff + ifd, 2, big);
    // The room left is divided rather than the count multiplied: with 30 bytes left two 12-byte
    // entries fit, so a count of 3 is refused.
    if ((length - ifd - 2) / 12 < entries)
        return 0;
    for (std::uint32_t i = 0; i < entries; ++i)
    {
        const unsigned char* entry = tiff + ifd + 2 + 12 * i;
        if (readUnsigned(entry, 2, big) != 0x0112)
            continue;
        if (readUnsigned(entry + 2, 2, big) != 3)
            return 0;
        const std::uint32_t value = readUnsigned(entry + 8, 2, big);
        return value >= 1 && value <= 8 ? int(value) : 0;
    }
    return 1;
}

// Whether the photo is upright as stored: no EXIF block, or exactly one
// that says orientation 1. Anything else goes to Qt's reader, which turns it.
bool upright(const jpeg_decompress_struct& info)
{
    int blocks = 0;
    int orientation = 1;
    for (jpeg_saved_marker_ptr marker = info.marker_list; marker; marker = marker->next)
    {
        if (marker->marker != JPEG_APP0 + 1 || marker->data_length < 6 ||
            std::memcmp(marker->data, "Exif\0\0", 6) != 0)
            continue;
        ++blocks;
        orientation = orientationOf(marker->data, marker->data_length);
    }
    return blocks == 0 || (blocks == 1 && orientation == 1);
}

// The preview from the photo's rows: each band of `factor` rows is summed
// unit by unit (a loop the compiler vectorises), then each block of the band
// once.
class PreviewGatherer
{
public:
    // Sizes round up, so that a partial block at the right or bottom edge still gets a pixel: 4001
    // x 3002 by 4 gives 1001 x 751. With factor 1 no sums are kept.
    PreviewGatherer(int width, int height, int factor)
        : width_(width), factor_(factor),
          preview_((width + factor - 1) / factor, (height + factor - 1) / factor, QImage::Format_RGB32),
          sums_(factor > 1 ? static_cast<std::size_t>(width) * 3 : 0)
    {
    }

    bool valid() const { return !preview_.isNull(); }

    // Rows must come in order from 0, each once. With factor 4, rows 0 to 3 add up in sums_ and
    // row 3 flushes them to preview row 3 / 4 = 0.
    void addRow(const unsigned char* rgb, int y)
    {
        if (factor_ == 1)
        {
            auto* out = reinterpret_cast<QRgb*>(preview_.scanLine(y));
            for (int x = 0; x < width_; ++x, rgb += 3)
                out[x] = qRgb(rgb[0], rgb[1], rgb[2]);
            return;
        }
        std::uint16_t* sum = sums_.data();
        const std::size_t units = sums_.size();
        for (std::size_t i = 0; i < units; ++i)
            sum[i] = std::uint16_t(sum[i] + rgb[i]);
        if (++rows_ == factor_)
            flush(y / factor_);
    }

    // The last band when the height is not a multiple of the factor.
    QImage finish(int height)
    {
        // With 3002 rows and factor 4, two rows remain here and go to preview row 3001 / 4 = 750.
        if (factor_ > 1 && rows_ > 0)
            flush((height - 1) / factor_);
        return std::move(preview_);
    }

private:
    void flush(int row)
    {
        auto* out = reinterpret_cast<QRgb*>(preview_.scanLine(row));
        const std::uint16_t* sum = sums_.data();
        for (int x = 0, px = 0; x < width_; x += factor_, ++px)
        {
            const int end = std::min(width_, x + factor_);
            std::uint32_t r = 0, g = 0, b = 0;
            for (int i = x; i < end; ++i, sum += 3)
            {
                r += sum[0];
                g += sum[1];
                b += sum[2];
            }
            // Counts the pixels really summed, so that narrower edge blocks and a short last band
            // keep their brightness. Adding half the count rounds to the nearest value: a sum of
            // 1000 over 16 pixels gives 1008 / 16 = 63.
            const std::uint32_t count = std::uint32_t(end - x) * std::uint32_t(rows_);
            out[px] = qRgb(int((r + count / 2) / count), int((g + count / 2) / count),
                           int((b + count / 2) / count));
        }
        std::fill(sums_.begin(), sums_.end(), std::uint16_t(0));
        rows_ = 0;
    }

    int width_;
    int factor_;
    int rows_ = 0;
    QImage preview_;
    // At most factor x 255 each: the factor stays far below 257 for any
    // photo under the pixel limit.
    std::vector<std::uint16_t> sums_;
};

// The smallest whole factor that brings the longer side to kPreviewSide or less: 1200 gives 1,
// 1201 gives 2, 4000 gives 4.
int factorFor(int width, int height)
{
    const int side = std::max(width, height);
    return std::max(1, (side + kPreviewSide - 1) / kPreviewSide);
}

// Outlives both steps, so that what they leave behind after a jump is still freed. The created
// flags keep the destructor from destroying a codec that was never set up.
struct Codecs
{
    ErrorManager errors{};
    jpeg_decompress_struct in{};
    jpeg_compress_struct out{};
    Destination destination{};
    bool inCreated = false;
    bool outCreated = false;
    JOCTET* icc = nullptr;

    ~Codecs()
    {
        std::free(destination.data);
        std::free(icc);
        if (outCreated)
            jpeg_destroy_compress(&out);
        if (inCreated)
            jpeg_destroy_decompress(&in);
    }
};

// The steps that may fail inside the library. Between setjmp and a jump
// nothing here owns memory of its own: what the jump skips is all in codecs
// and the caller's objects.
Result readHeader(Codecs& codecs, std::FILE* file, std::int64_t maxPixels)
{
    jpeg_decompress_struct& in = codecs.in;
    if (setjmp(codecs.errors.jump))
        return Result::Undecodable;
    jpeg_create_decompress(&in);
    codecs.inCreated = true;
    jpeg_stdio_src(&in, file);
    // Markers are dropped unless asked for before the header is read: APP1 serves upright, APP2
    // the ICC profile.
    jpeg_save_markers(&in, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&in, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(&in, TRUE) != JPEG_HEADER_OK)
        return Result::Undecodable;
    if (std::int64_t(in.image_width) * in.image_height > maxPixels)
        return Result::TooManyPixels;
    if (in.num_components != 3 || (in.jpeg_color_space != JCS_YCbCr && in.jpeg_color_space != JCS_RGB) ||
        !upright(in))
        return Result::NotHandled;
    return Result::Done;
}

bool transcode(Codecs& codecs, std::vector<unsigned char>& row, PreviewGatherer& preview)
{
    jpeg_decompress_struct& in = codecs.in;
    jpeg_compress_struct& out = codecs.out;
    // A new target is needed: the one readHeader set ended with its return, and jumping there
    // would be undefined.
    if (setjmp(codecs.errors.jump))
        return false;
    in.out_color_space = JCS_RGB;
    jpeg_start_decompress(&in);

    jpeg_create_compress(&out);
    codecs.outCreated = true;
    out.dest = &codecs.destination.pub;
    out.image_width = in.output_width;
    out.image_height = in.output_height;
    out.input_components = 3;
    out.in_color_space = JCS_RGB;
    // Needs the input colour space set beforehand and overwrites quality and density, so both of
    // those follow it.
    jpeg_set_defaults(&out);
    jpeg_set_quality(&out, kQuality, TRUE);
    if (in.saw_JFIF_marker && in.density_unit != 0)
    {
        out.density_unit = in.density_unit;
        out.X_density = in.X_density;
        out.Y_density = in.Y_density;
    }
    jpeg_start_compress(&out, TRUE);
    unsigned int iccLength = 0;
    // The profile has to follow jpeg_start_compress and precede the first row.
    if (jpeg_read_icc_profile(&in, &codecs.icc, &iccLength))
        jpeg_write_icc_profile(&out, codecs.icc, iccLength);
    while (in.output_scanline < in.output_height)
    {
        const int y = int(in.output_scanline);
        JSAMPROW rows[1] = {row.data()};
        if (jpeg_read_scanlines(&in, rows, 1) != 1)
            return false;
        preview.addRow(row.data(), y);
        jpeg_write_scanlines(&out, rows, 1);
    }
    jpeg_finish_compress(&out);
    jpeg_finish_decompress(&in);
    return true;
}

} // namespace

Result recode(const QString& path, std::int64_t maxPixels, Recoded& result)
{
    const velquor::zq_file_ptr file = velquor::zq_fopen_regular(QFile::encodeName(path).toStdString());
    if (!file)
        return Result::Undecodable;
    unsigned char magic[3] = {};
    if (std::fread(magic, 1, 3, file.get()) != 3 || magic[0] != 0xFF || magic[1] != 0xD8 || magic[2] != 0xFF)
        return Result::NotHandled;
    std::fseek(file.get(), 0, SEEK_END);
    const long fileSize = std::ftell(file.get());
    std::rewind(file.get());

    Codecs codecs;
    jpeg_std_error(&codecs.errors.pub);
    codecs.errors.pub.error_exit = failExit;
    codecs.errors.pub.output_message = quietMessage;
    codecs.in.err = &codecs.errors.pub;
    codecs.out.err = &codecs.errors.pub;
    const Result header = readHeader(codecs, file.get(), maxPixels);
    if (header != Result::Done)
        return header;

    const int width = int(codecs.in.image_width), height = int(codecs.in.image_height);
    // Built before transcode, as row is, so that no jump passes over their construction.
    PreviewGatherer preview(width, height, factorFor(width, height));
    if (!preview.valid())
        return Result::NotHandled;
    Destination& destination = codecs.destination;
    destination.pub.init_destination = initDestination;
    destination.pub.empty_output_buffer = emptyDestination;
    destination.pub.term_destination = termDestination;
    // At a lower quality the photo rarely grows.
    destination.capacity = std::size_t(std::max(0L, fileSize)) + 64 * 1024;
    destination.data = static_cast<unsigned char*>(std::malloc(destination.capacity));
    if (!destination.data)
        return Result::NotHandled;
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    if (!transcode(codecs, row, preview))
        return Result::Undecodable;
    // After jpeg_finish_compress, next_output_byte is one past the last byte written; the unused
    // capacity is left out.
    result.jpeg.assign(destination.data, destination.pub.next_output_byte);
    result.preview = preview.finish(height);
    result.size = QSize(width, height);
    return Result::Done;
}

// The size is rounded up as in PreviewGatherer and so may miss the exact ratio slightly, hence
// IgnoreAspectRatio. A null picture has factor 1 and comes back as it is.
QImage preview(const QImage& picture)
{
    const int factor = factorFor(picture.width(), picture.height());
    if (factor == 1)
        return picture;
    return picture.scaled((picture.width() + factor - 1) / factor, (picture.height() + factor - 1) / factor,
                          Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace PhotoCodec
} // namespace ViewModel
