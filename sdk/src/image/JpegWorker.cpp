/*
 * Decodes, encodes and losslessly transforms JPEG images with libjpeg. Each operation creates
 * library records tied to an error manager, runs the library calls inside runGuarded() and turns a
 * failed run into a C++ exception through throwFailure(). A transform also reads APPn segments
 * through jpeg_read_app(), which stores the EXIF orientation in properties_; that value picks the
 * transform unless the caller gives a rotation. The worker's calls share error_ and properties_,
 * so calls on one object must not overlap.
 */
#include "velquor/image/JpegWorker.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <ostream>
#include <stdexcept>

#include <boost/exception/errinfo_api_function.hpp>
#include <boost/exception/info.hpp>
#include <boost/make_shared.hpp>
#include <boost/throw_exception.hpp>

#include "details/ErrorManager.h"
#include "details/LosslessTransform.h"
#include "velquor/ZqError.h"
#include "velquor/ZqFOpen.h"
#include "velquor/ZqLog.h"

// After jpeglib.h, which the details include.
#include <jerror.h>

namespace velquor
{
namespace image
{

namespace
{

using details::ErrorManager;
using details::runGuarded;
using DecompressPtr = boost::shared_ptr<jpeg_decompress_struct>;
using CompressPtr = boost::shared_ptr<jpeg_compress_struct>;

void logWarning(const char* text)
{
    zq_log_warning.print_record_header(*zq_log_warning.stream) << text << std::endl;
}

// Reports a failure noticed here rather than raised by the library. The text travels as
// errinfo_api_function but need not name a real function, as "jpeg_channels_number" shows.
[[noreturn]] void throwLibraryError(const char* function)
{
    BOOST_THROW_EXCEPTION(errors::error() << boost::errinfo_api_function(function));
}

// Rethrows what a callback caught inside the library, else the library's
// own failure.
[[noreturn]] void throwFailure(ErrorManager& manager)
{
    if (manager.pending)
    {
        // Cleared before the rethrow, so that a later failure on this manager does not report the
        // same exception again.
        std::exception_ptr pending = manager.pending;
        manager.pending = nullptr;
        std::rethrow_exception(pending);
    }
    BOOST_THROW_EXCEPTION(errors::error());
}

// The records are zero-filled and owned before the library touches them, so
// the handle's deleter is safe whether or not creation got through:
// jpeg_destroy_* of a record without a memory manager does nothing.
DecompressPtr createDecompress(ErrorManager& manager, JpegWorker* worker)
{
    DecompressPtr handle(new jpeg_decompress_struct(),
                         [](jpeg_decompress_struct* p)
                         {
                             jpeg_destroy_decompress(p);
                             delete p;
                         });
    // jpeg_create_decompress() clears the record but keeps client_data and err, so both can be set
    // ahead of it; err has to be, because creation itself may fail through it.
    handle->client_data = worker;
    details::installErrorManager(manager);
    // The record only points at the manager, which must therefore outlive the handle.
    handle->err = &manager.pub;
    return handle;
}

CompressPtr createCompress(ErrorManager& manager, JpegWorker* worker)
{
    CompressPtr handle(new jpeg_compress_struct(),
                       [](jpeg_compress_struct* p)
                       {
                           jpeg_destroy_compress(p);
                           delete p;
                       });
    // As for decompression, both fields are set ahead of jpeg_create_compress(), which keeps them.
    handle->client_data = worker;
    details::installErrorManager(manager);
    handle->err = &manager.pub;
    return handle;
}

// The library's output buffer, released whatever happens to the call.
struct MemoryBuffer
{
    unsigned char* data = nullptr;
    unsigned long size = 0;
    MemoryBuffer() = default;
    MemoryBuffer(const MemoryBuffer&) = delete;
    MemoryBuffer& operator=(const MemoryBuffer&) = delete;
    ~MemoryBuffer() { std::free(data); }
    std::vector<unsigned char> bytes() const { return std::vector<unsigned char>(data, data + size); }
};

// The compressor's output in one block of ours, sized at once for what the
// output is expected to be and grown by half when it is not enough (a large
// block's pages move without a copy), where libjpeg's memory destination
// starts at 4 KB and copies the whole output at every doubling. Released
// whatever happens to the call.
struct SizedDestination
{
    jpeg_destination_mgr pub{}; // first: the library hands &pub back
    unsigned char* data = nullptr;
    std::size_t capacity = 0;
    std::size_t size = 0; // once the compression finished

    // The floor of 4096 gives start() a real block to allocate even when `expected` is 0.
    explicit SizedDestination(std::size_t expected) : capacity(std::max<std::size_t>(expected, 4096))
    {
        pub.init_destination = start;
        pub.empty_output_buffer = grow;
        pub.term_destination = finish;
    }
    SizedDestination(const SizedDestination&) = delete;
    SizedDestination& operator=(const SizedDestination&) = delete;
    ~SizedDestination() { std::free(data); }

    // The library keeps only this pointer, so the object must stay in place until the compression
    // is over.
    void install(j_compress_ptr cinfo) { cinfo->dest = &pub; }
    std::vector<unsigned char> bytes() const { return std::vector<unsigned char>(data, data + size); }

    static SizedDestination& of(j_compress_ptr cinfo)
    {
        // Works because pub is the first member, so its address is that of the whole object; a
        // member put before it would break the callbacks.
        return *reinterpret_cast<SizedDestination*>(cinfo->dest);
    }

    static void start(j_compress_ptr cinfo)
    {
        SizedDestination& self = of(cinfo);
        // A block left from an earlier start is used again at its grown capacity.
        if (self.data == nullptr)
            self.data = static_cast<unsigned char*>(std::malloc(self.capacity));
        // ERREXIT1 leaves through the error manager and does not come back, so the null pointer is
        // not handed on.
        if (self.data == nullptr)
            ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
        self.pub.next_output_byte = self.data;
        self.pub.free_in_buffer = self.capacity;
    }

    // Called with the block full.
    static boolean grow(j_compress_ptr cinfo)
    {
        SizedDestination& self = of(cinfo);
        // From 1,700,000 bytes the block grows to 2,550,000; writing goes on at offset 1,700,000
        // with 850,000 bytes free.
        const std::size_t larger = self.capacity + self.capacity / 2;
        auto* grown = static_cast<unsigned char*>(std::realloc(self.data, larger));
        // A failed realloc() keeps the old block, which self.data still owns and the destructor
        // frees.
        if (grown == nullptr)
            ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
        self.data = grown;
        // The block may have moved, so the write position is taken from the new address.
        self.pub.next_output_byte = grown + self.capacity;
        self.pub.free_in_buffer = larger - self.capacity;
        self.capacity = larger;
        return TRUE;
    }

    static void finish(j_compress_ptr cinfo)
    {
        SizedDestination& self = of(cinfo);
        // A capacity of 2,550,000 with 600,000 bytes free means 1,950,000 bytes of output. Until
        // this runs size is 0, so bytes() gives the image only after jpeg_finish_compress().
        self.size = self.capacity - self.pub.free_in_buffer;
    }
};

// The library's entry point for an APPn segment: it finds the worker through client_data and
// passes the segment on. FALSE tells the library that input is suspended, which is also the answer
// when no worker is set.
boolean readAppStatic(j_decompress_ptr cinfo)
{
    JpegWorker* worker = static_cast<JpegWorker*>(cinfo->client_data);
    if (worker == nullptr)
        return FALSE;
    // err points at `pub`, so this cast needs `pub` to be the first member of ErrorManager.
    ErrorManager& manager = *reinterpret_cast<ErrorManager*>(cinfo->err);
    bool handled = false;
    // An exception must not unwind through the library's C frames. It is parked in the manager,
    // and the jump is made only after the handler has ended; throwFailure() then throws it again
    // on the C++ side.
    try
    {
        handled = worker->jpeg_read_app(cinfo);
    }
    catch (...)
    {
        manager.pending = std::current_exception();
    }
    // Nothing with a destructor is alive here any more.
    if (manager.pending)
        details::jumpToGuard(manager);
    return handled ? TRUE : FALSE;
}

// EXIF orientation to the transform that makes the photo upright.
details::Transform orientationTransform(int orientation)
{
    // 1 means already upright and shares the default with values outside the EXIF range. The
    // transforms for 5 to 8 swap width and height.
    switch (orientation)
    {
    case 2:
        return details::Transform::FlipH;
    case 3:
        return details::Transform::Rot180;
    case 4:
        return details::Transform::FlipV;
    case 5:
        return details::Transform::Transpose;
    case 6:
        return details::Transform::Rot90;
    case 7:
        return details::Transform::Transverse;
    case 8:
        return details::Transform::Rot270;
    default:
        return details::Transform::None;
    }
}

details::Transform rotationTransform(int degrees)
{
    // Only these exact values turn the picture: 0, 45, -90 and 450 all give None rather than an
    // error.
    switch (degrees)
    {
    case 90:
        return details::Transform::Rot90;
    case 180:
        return details::Transform::Rot180;
    case 270:
        return details::Transform::Rot270;
    default:
        return details::Transform::None;
    }
}

// Refills an empty source buffer; false when the source has nothing left.
bool ensureInput(j_decompress_ptr cinfo)
{
    // A refill may replace the buffer, so callers must read next_input_byte from the source again
    // after each call.
    jpeg_source_mgr* source = cinfo->src;
    if (source->bytes_in_buffer == 0 && !(*source->fill_input_buffer)(cinfo))
        return false;
    return source->bytes_in_buffer > 0;
}

} // namespace

JpegWorker::JpegWorker() : error_(boost::make_shared<details::ErrorManager>()) {}

JpegWorker::~JpegWorker() = default;

// Consumes one APPn segment from its length field on and hands the payload to the EXIF parser. An
// empty segment or input that runs out still returns true, so that a damaged segment does not
// suspend the decoding; a missing source throws.
bool JpegWorker::jpeg_read_app(jpeg_decompress_struct* cinfo)
{
    if (cinfo == nullptr || cinfo->src == nullptr)
        BOOST_THROW_EXCEPTION(errors::unexpected());
    jpeg_source_mgr* source = cinfo->src;
    unsigned length = 0;
    for (int i = 0; i < 2; ++i)
    {
        if (!ensureInput(cinfo))
            return true;
        // The length is big-endian and counts its own two bytes: 0x12 and 0x34 give 4660, so 4658
        // payload bytes follow.
        length = (length << 8) | *source->next_input_byte++;
        --source->bytes_in_buffer;
    }
    if (length <= 2)
        return true;
    // Only memory and file sources reach here; neither leaves the library by
    // its error exit while refilling, so the buffer cannot be skipped over.
    std::vector<unsigned char> payload;
    payload.reserve(length - 2);
    while (payload.size() < length - 2 && ensureInput(cinfo))
    {
        // A segment may span several buffer fills. With 4658 bytes wanted and 4096 buffered, the
        // first round takes 4096 and the next 562. Moving both source fields marks the bytes as
        // consumed for the library.
        const std::size_t take = std::min<std::size_t>(length - 2 - payload.size(), source->bytes_in_buffer);
        payload.insert(payload.end(), source->next_input_byte, source->next_input_byte + take);
        source->next_input_byte += take;
        source->bytes_in_buffer -= take;
    }
    // The segments of an image share one record: one without an orientation leaves the value found
    // by an earlier one.
    if (!properties_)
        properties_ = boost::make_shared<image_properties>();
    image_exif::parse_image_properties(payload.data(), payload.size(), *properties_);
    return true;
}

// Starts the decompression because that step settles output_width and output_height, but reads no
// scanline. The result carries dimensions only, with -1 for stride and channels.
Image JpegWorker::DecodeJpegHeader(const std::string& path)
{
    const zq_file_ptr file = zq_fopen_regular(path, nullptr);
    if (!file)
        throw std::invalid_argument("JpegWorker::DecodeJpegHeader: can't open file");
    ErrorManager* managers[] = {error_.get()};
    const DecompressPtr src = createDecompress(*error_, this);
    jpeg_decompress_struct* const cinfo = src.get();
    FILE* const stream = file.get();
    const bool ok = runGuarded(managers, 1,
                               [cinfo, stream]
                               {
                                   jpeg_create_decompress(cinfo);
                                   jpeg_stdio_src(cinfo, stream);
                                   jpeg_read_header(cinfo, TRUE);
                                   jpeg_start_decompress(cinfo);
                               });
    if (!ok)
        throwFailure(*error_);
    return Image(std::vector<unsigned char>(), static_cast<int>(cinfo->output_width),
                 static_cast<int>(cinfo->output_height), -1, -1);
}

Image JpegWorker::DecodeJpegHeader(const std::vector<unsigned char>& jpeg)
{
    ErrorManager* managers[] = {error_.get()};
    const DecompressPtr src = createDecompress(*error_, this);
    jpeg_decompress_struct* const cinfo = src.get();
    const bool ok = runGuarded(managers, 1,
                               [cinfo, &jpeg]
                               {
                                   jpeg_create_decompress(cinfo);
                                   // jpeg_mem_src() reads the caller's vector in place, without a
                                   // copy.
                                   jpeg_mem_src(cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
                                   jpeg_read_header(cinfo, TRUE);
                                   jpeg_start_decompress(cinfo);
                               });
    if (!ok)
        throwFailure(*error_);
    return Image(std::vector<unsigned char>(), static_cast<int>(cinfo->output_width),
                 static_cast<int>(cinfo->output_height), -1, -1);
}

// Works in two guarded runs, since the pixel vector can be sized only once jpeg_start_decompress()
// has set the output dimensions. Allocating between the runs also keeps a library jump from
// skipping over the vector's construction.
Image JpegWorker::DecodeJpeg(const unsigned char* data, std::size_t size)
{
    ErrorManager* managers[] = {error_.get()};
    const DecompressPtr src = createDecompress(*error_, this);
    jpeg_decompress_struct* const cinfo = src.get();
    int header = JPEG_SUSPENDED;
    bool ok = runGuarded(managers, 1,
                         [cinfo, data, size, &header]
                         {
                             jpeg_create_decompress(cinfo);
                             jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
                             // With TRUE, a stream that holds only tables is an error raised
                             // inside the guard, so another result than JPEG_HEADER_OK means
                             // suspended input.
                             header = jpeg_read_header(cinfo, TRUE);
                             if (header == JPEG_HEADER_OK)
                                 jpeg_start_decompress(cinfo);
                         });
    if (!ok)
        throwFailure(*error_);
    if (header != JPEG_HEADER_OK)
    {
        logWarning("[JpegWorker] : invalid jpeg image (header not found)");
        throwLibraryError("jpeg_read_header");
    }
    zq_log_trace.print_record_header(*zq_log_trace.stream) << "[JpegWorker] : jpeg header found" << std::endl;

    // Rows are packed without padding: 640 pixels of 3 components give a stride of 1920.
    const std::size_t stride = static_cast<std::size_t>(cinfo->output_width) * cinfo->output_components;
    std::vector<unsigned char> pixels(stride * cinfo->output_height);
    unsigned char* const base = pixels.data();
    ok = runGuarded(managers, 1,
                    [cinfo, base, stride]
                    {
                        // jpeg_read_scanlines() advances output_scanline itself. All rows have to
                        // be read before jpeg_finish_decompress(), which otherwise raises an
                        // error.
                        while (cinfo->output_scanline < cinfo->output_height)
                        {
                            JSAMPROW row = base + static_cast<std::size_t>(cinfo->output_scanline) * stride;
                            jpeg_read_scanlines(cinfo, &row, 1);
                        }
                        jpeg_finish_decompress(cinfo);
                    });
    if (!ok)
        throwFailure(*error_);
    return Image(pixels, static_cast<int>(cinfo->output_width), static_cast<int>(cinfo->output_height),
                 static_cast<int>(stride), cinfo->output_components);
}

std::vector<unsigned char> JpegWorker::EncodeJpeg(const Image& image, int quality)
{
    const int channels = image.GetChannelNumber();
    // This also turns away the images made by DecodeJpegHeader(), whose channel number is -1.
    if (channels != 1 && channels != 3)
    {
        logWarning("[JpegWorker] : invalid number of channels");
        throwLibraryError("jpeg_channels_number");
    }
    ErrorManager* managers[] = {error_.get()};
    const CompressPtr dst = createCompress(*error_, this);
    jpeg_compress_struct* const cinfo = dst.get();
    MemoryBuffer out;
    const bool ok = runGuarded(managers, 1,
                               [cinfo, &image, channels, quality, &out]
                               {
                                   jpeg_create_compress(cinfo);
                                   cinfo->image_width = static_cast<JDIMENSION>(image.GetWidth());
                                   cinfo->image_height = static_cast<JDIMENSION>(image.GetHeight());
                                   cinfo->input_components = channels;
                                   // Must be set before jpeg_set_defaults(), which derives its
                                   // choices from it; the quality comes after, or the defaults
                                   // would overwrite it.
                                   cinfo->in_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
                                   jpeg_mem_dest(cinfo, &out.data, &out.size);
                                   jpeg_set_defaults(cinfo);
                                   jpeg_set_quality(cinfo, quality, TRUE);
                                   jpeg_start_compress(cinfo, TRUE);
                                   while (cinfo->next_scanline < cinfo->image_height)
                                   {
                                       // Rows are found by the image's own stride, which may
                                       // include padding: with 304 bytes per row, row 2 starts at
                                       // byte 608. The cast only fits the signature; the library
                                       // does not write to the row.
                                       JSAMPROW row = const_cast<JSAMPROW>(
                                           image.GetPtr() + static_cast<std::size_t>(image.GetStride()) *
                                                                cinfo->next_scanline);
                                       jpeg_write_scanlines(cinfo, &row, 1);
                                   }
                                   jpeg_finish_compress(cinfo);
                               });
    if (!ok)
        throwFailure(*error_);
    return out.bytes();
}

// Works on the DCT coefficients, so nothing is decoded to pixels and compressed anew. A given
// rotation replaces the EXIF orientation even when it is 0, which then leaves the picture as
// stored. With neither crop nor transform the coefficients are written back as read.
std::vector<unsigned char> JpegWorker::TransformImage(const std::vector<unsigned char>& jpeg,
                                                      const Optional<Rect>& crop,
                                                      const Optional<int>& rotation)
{
    // A fresh record, so that the orientation of an earlier image is not applied to this one.
    properties_ = boost::make_shared<image_properties>();
    // readAppStatic() checks `pending` after each segment, so a leftover exception would abort
    // this call.
    error_->pending = nullptr;
    ErrorManager compressError; // the compressor's own, local to this call
    ErrorManager* managers[] = {error_.get(), &compressError};
    // Both handles are declared after their managers and so are destroyed before them.
    const DecompressPtr src = createDecompress(*error_, this);
    const CompressPtr dst = createCompress(compressError, this);
    jpeg_decompress_struct* const in = src.get();
    jpeg_compress_struct* const out = dst.get();
    image_properties* const properties = properties_.get();
    // A lossless transform writes about what it read.
    SizedDestination buffer(jpeg.size() + jpeg.size() / 16);
    details::TransformPlan plan;
    if (crop)
    {
        plan.crop = true;
        plan.cropX = crop->x;
        plan.cropY = crop->y;
        plan.cropWidth = crop->width;
        plan.cropHeight = crop->height;
    }
    const bool rotationGiven = static_cast<bool>(rotation);
    const int degrees = rotationGiven ? *rotation : 0;
    int header = JPEG_SUSPENDED;

    const bool ok = runGuarded(
        managers, 2,
        [&]
        {
            jpeg_create_decompress(in);
            jpeg_create_compress(out);
            jpeg_mem_src(in, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
            // APP2 (ICC), APP13 (Photoshop) and APP14 (Adobe) keep the library's
            // handling; the rest may carry EXIF.
            for (int n = 1; n <= 15; ++n)
            {
                // Set before jpeg_read_header(), because that call meets the segments and runs the
                // processors.
                if (n != 2 && n != 13 && n != 14)
                    jpeg_set_marker_processor(in, JPEG_APP0 + n, readAppStatic);
            }
            header = jpeg_read_header(in, TRUE);
            if (header != JPEG_HEADER_OK)
                return;
            zq_log_trace.print_record_header(*zq_log_trace.stream) << "[JpegWorker] : jpeg header found\n";

            // The orientation is known only now, after the header pass has gone through the
            // segments.
            plan.transform =
                rotationGiven ? rotationTransform(degrees) : orientationTransform(properties->orientation);
            const bool transforming = plan.crop || plan.transform != details::Transform::None;
            if (transforming)
                details::planTransform(in, plan);
            jvirt_barray_ptr* coefficients = jpeg_read_coefficients(in);
            jpeg_copy_critical_parameters(in, out);
            jvirt_barray_ptr* written =
                transforming ? details::adjustDestination(in, out, coefficients, plan) : coefficients;
            buffer.install(out);
            // This only prepares the output. The coefficients are encoded in
            // jpeg_finish_compress(), so those moved after this call still reach the file.
            jpeg_write_coefficients(out, written);
            if (transforming)
                details::moveCoefficients(in, out, coefficients, plan);
            // The compressor may still read arrays owned by the decompressor, so it finishes
            // first: jpeg_finish_decompress() releases them.
            jpeg_finish_compress(out);
            jpeg_finish_decompress(in);
        });
    // Exceptions parked by readAppStatic() sit in error_, so it is the manager to ask whichever
    // side failed.
    if (!ok)
        throwFailure(*error_);
    if (header != JPEG_HEADER_OK)
    {
        logWarning("[JpegWorker] : invalid jpeg image (header not found)");
        throwLibraryError("jpeg_read_header");
    }
    return buffer.bytes();
}

// With no crop or rotation given, only the EXIF orientation can change the picture: 6 selects
// Rot90, while 1 selects no transform.
std::vector<unsigned char> JpegWorker::PrepareImage(const std::vector<unsigned char>& jpeg)
{
    return TransformImage(jpeg, Optional<Rect>(), Optional<int>());
}

} // namespace image
} // namespace velquor
