/*
 * Produces JPEG test data by running command-line tools over temporary files, by calling libjpeg
 * directly, and by splicing marker segments into bytes by hand. The tool wrappers share one path:
 * input bytes go to a fresh temporary file, the command runs through the shell, and the output
 * file is read back into memory. A non-zero exit status becomes an exception carrying the tool's
 * stderr. Process-wide state is the temporary folder with its file counter, and the mutex-guarded
 * cache of encoded pictures.
 */
#include "JpegFixtures.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

#include <unistd.h>

#include <boost/filesystem.hpp>
#include <jpeglib.h>

namespace velquor
{
namespace test
{

namespace
{

// Owns the temporary directory: created in the constructor and removed with everything in it by
// the destructor, so fixture files must not be needed after static destruction.
class Folder
{
public:
    Folder()
    {
        path_ = boost::filesystem::temp_directory_path() /
                boost::filesystem::unique_path("velquor-jpeg-%%%%-%%%%-%%%%");
        boost::filesystem::create_directories(path_);
    }
    ~Folder()
    {
        // The error_code overload reports failure without throwing, which matters in a destructor;
        // a folder that cannot be removed is left behind.
        boost::system::error_code ignored;
        boost::filesystem::remove_all(path_, ignored);
    }
    std::string next(const std::string& suffix)
    {
        // One atomic counter serves every suffix and thread, so two ".jpg" requests in a row give
        // for instance f1.jpg and f2.jpg and cannot collide.
        static std::atomic<int> counter{0};
        return (path_ / ("f" + std::to_string(++counter) + suffix)).string();
    }

private:
    boost::filesystem::path path_;
};

Folder& folder()
{
    // Built on the first request for a path, with thread-safe initialisation, and destroyed at
    // normal process exit.
    static Folder instance;
    return instance;
}

// Paths are ours and the arguments fixed by the tests; stderr is kept for
// the failure message.
void run(const std::string& command)
{
    const std::string errors = tempPath(".err");
    // The redirection is appended last, so a command may already redirect its own stdout, as the
    // exiftool one does.
    const int status = std::system((command + " 2>" + errors).c_str());
    if (status != 0)
    {
        const Bytes text = readFile(errors);
        throw std::runtime_error("command failed: " + command + "\n" + std::string(text.begin(), text.end()));
    }
}

// Only the low 16 bits are kept: 0x0112 becomes 01 12 in big-endian order and 12 01 in
// little-endian order.
void put16(Bytes& out, unsigned value, bool bigEndian)
{
    if (bigEndian)
    {
        out.push_back(static_cast<unsigned char>(value >> 8));
        out.push_back(static_cast<unsigned char>(value));
    }
    else
    {
        out.push_back(static_cast<unsigned char>(value));
        out.push_back(static_cast<unsigned char>(value >> 8));
    }
}

void put32(Bytes& out, std::uint32_t value, bool bigEndian)
{
    // The flag picks the order of the halves as well as the order of bytes inside each. The value
    // 8 gives 00 00 00 08 or 08 00 00 00.
    put16(out, bigEndian ? value >> 16 : value & 0xFFFF, bigEndian);
    put16(out, bigEndian ? value & 0xFFFF : value >> 16, bigEndian);
}

} // namespace

std::string tempPath(const std::string& suffix)
{
    return folder().next(suffix);
}

void writeFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state too, so this one check covers both cases.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

Bytes readFile(const std::string& path)
{
    // A file that cannot be opened reads as an empty vector, not as an error.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes makePpm(int width, int height)
{
    std::ostringstream header;
    header << "P6 " << width << " " << height << " 255\n";
    const std::string text = header.str();
    Bytes out(text.begin(), text.end());
    out.reserve(out.size() + static_cast<std::size_t>(width) * height * 3);
    // The fixed seed makes the picture a pure function of its size, so repeated runs encode the
    // same pixels.
    std::uint32_t noise = 12345;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            // Unsigned arithmetic wraps modulo 2^32 by definition; bits 16 to 20 are then taken as
            // a grain of 0 to 31.
            noise = noise * 1103515245u + 12345u;
            const int grain = static_cast<int>((noise >> 16) & 31);
            // The divisor falls back to 1 for a one-pixel side. The mask wraps bright values: 255
            // plus a grain of 31 is 286, stored as 30.
            out.push_back(static_cast<unsigned char>((x * 255 / (width > 1 ? width - 1 : 1) + grain) & 255));
            out.push_back(
                static_cast<unsigned char>((y * 255 / (height > 1 ? height - 1 : 1) + 2 * grain) & 255));
            // A checkerboard of 7 by 5 pixel cells; at most 180 + 31 = 211, so no mask is needed.
            out.push_back(static_cast<unsigned char>(((x / 7 + y / 5) % 2) * 180 + grain));
        }
    }
    return out;
}

Bytes cjpeg(int width, int height, const std::string& arguments)
{
    static std::mutex lock;
    static std::map<std::string, Bytes> cache;
    const std::string key = std::to_string(width) + "x" + std::to_string(height) + " " + arguments;
    // Held while the tool runs, so a second caller with the same key waits and then finds the
    // cached bytes. When the command fails, run throws before anything is stored.
    std::lock_guard<std::mutex> guard(lock);
    auto found = cache.find(key);
    if (found != cache.end())
        return found->second;
    const std::string ppm = tempPath(".ppm");
    const std::string jpg = tempPath(".jpg");
    writeFile(ppm, makePpm(width, height));
    run("cjpeg " + arguments + " -outfile " + jpg + " " + ppm);
    return cache[key] = readFile(jpg);
}

Bytes cmykJpeg(int width, int height)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The error manager must be set before jpeg_create_compress, which can already report errors
    // through it.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer and size 0 libjpeg allocates the output with malloc and grows it as
    // needed; the caller frees it.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_CMYK;
    // Must follow in_color_space, from which the defaults choose the file's colour space, and
    // precede the quality, which it would otherwise reset.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    Bytes row(static_cast<std::size_t>(width) * 4);
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
    while (cinfo.next_scanline < cinfo.image_height)
    {
        const unsigned y = cinfo.next_scanline;
        for (int x = 0; x < width; ++x)
        {
            row[x * 4 + 0] = static_cast<unsigned char>(x * 3 + y);
            row[x * 4 + 1] = static_cast<unsigned char>(y * 5);
            row[x * 4 + 2] = static_cast<unsigned char>((x ^ y) * 7);
            row[x * 4 + 3] = static_cast<unsigned char>(((x / 9 + y / 4) & 1) * 200);
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // buffer and size are final only after jpeg_finish_compress; destroying the compressor does
    // not free this block.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

Bytes jpegtran(const Bytes& jpeg, const std::string& arguments)
{
    const std::string in = tempPath(".jpg");
    const std::string out = tempPath(".jpg");
    writeFile(in, jpeg);
    run("jpegtran " + arguments + " -outfile " + out + " " + in);
    return readFile(out);
}

Bytes exiftool(const Bytes& jpeg, const std::string& arguments)
{
    // Wrapping the string in a one-element vector selects the batch overload, which returns one
    // result per argument string, so front() exists.
    return exiftool(jpeg, std::vector<std::string>{arguments}).front();
}

std::vector<Bytes> exiftool(const Bytes& jpeg, const std::vector<std::string>& arguments)
{
    std::vector<std::string> paths;
    std::string command = "exiftool";
    for (const std::string& each : arguments)
    {
        paths.push_back(tempPath(".jpg"));
        writeFile(paths.back(), jpeg);
        // Two entries give "exiftool A f1 -execute B f2": each argument string applies to its own
        // copy of the input.
        command += (paths.size() > 1 ? " -execute " : " ") + each + " " + paths.back();
    }
    // Options after -common_args apply to every -execute block. The files are edited in place,
    // hence reading the same paths back; -n makes values such as Orientation=6 numeric.
    run(command + " -common_args -q -q -overwrite_original -n >/dev/null");
    std::vector<Bytes> written;
    for (const std::string& path : paths)
        written.push_back(readFile(path));
    return written;
}

Pixels djpeg(const Bytes& jpeg)
{
    const std::string in = tempPath(".jpg");
    const std::string out = tempPath(".pnm");
    writeFile(in, jpeg);
    run("djpeg -pnm -outfile " + out + " " + in);
    const Bytes file = readFile(out);
    // "P5|P6 <w> <h> 255\n" then the samples.
    std::istringstream header(
        std::string(file.begin(), file.begin() + std::min<std::size_t>(file.size(), 64)));
    std::string magic;
    int maxValue = 0;
    Pixels pixels;
    header >> magic >> pixels.width >> pixels.height >> maxValue;
    pixels.channels = magic == "P6" ? 3 : 1;
    // Extraction stops on the single whitespace after the maximum value, and one more byte is
    // skipped. In "P6 241 187 255\n" that is offset 14, so samples start at 15 even if the first
    // one looks like a space.
    const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
    pixels.data.assign(file.begin() + start, file.end());
    return pixels;
}

std::vector<int> markers(const Bytes& jpeg)
{
    std::vector<int> found;
    // Starts behind the two bytes of SOI.
    std::size_t i = 2;
    while (i + 4 <= jpeg.size() && jpeg[i] == 0xFF)
    {
        const int marker = jpeg[i + 1];
        found.push_back(marker);
        if (marker == 0xDA)
            break;
        // The length field counts itself but not the marker: a JFIF segment of length 16 at offset
        // 2 is followed by one at 20.
        i += 2 + (static_cast<std::size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3]);
    }
    return found;
}

Bytes insertSegment(const Bytes& jpeg, int marker, const Bytes& payload, bool afterFirst)
{
    // Bytes 4 and 5 hold the length of the first segment. Inserting twice behind it puts the later
    // insertion earlier in the file.
    std::size_t at = 2;
    if (afterFirst)
        at += 2 + (static_cast<std::size_t>(jpeg[4]) << 8 | jpeg[5]);
    Bytes segment = {0xFF, static_cast<unsigned char>(marker)};
    // The length includes its own two bytes, so a payload may have at most 65533.
    put16(segment, static_cast<unsigned>(payload.size() + 2), true);
    segment.insert(segment.end(), payload.begin(), payload.end());
    Bytes out(jpeg.begin(), jpeg.begin() + at);
    out.insert(out.end(), segment.begin(), segment.end());
    out.insert(out.end(), jpeg.begin() + at, jpeg.end());
    return out;
}

Bytes insertEmptySegment(const Bytes& jpeg, int marker)
{
    const std::size_t at = 2 + 2 + (static_cast<std::size_t>(jpeg[4]) << 8 | jpeg[5]);
    Bytes out(jpeg.begin(), jpeg.begin() + at);
    const unsigned char segment[] = {0xFF, static_cast<unsigned char>(marker), 0x00, 0x02};
    out.insert(out.end(), std::begin(segment), std::end(segment));
    out.insert(out.end(), jpeg.begin() + at, jpeg.end());
    return out;
}

Bytes exifPayload(int orientation, bool bigEndian, bool inIfd1)
{
    Bytes out = {'E', 'x', 'i', 'f', 0, 0};
    const std::size_t tiff = out.size();
    out.push_back(bigEndian ? 'M' : 'I');
    out.push_back(bigEndian ? 'M' : 'I');
    put16(out, 42, bigEndian);
    // TIFF offsets count from the byte order mark, not from "Exif".
    put32(out, 8, bigEndian); // IFD0 right after the header
    // IFD0: one entry (ImageDescription "x" when the orientation sits in IFD1).
    put16(out, 1, bigEndian);
    if (inIfd1)
    {
        put16(out, 0x010E, bigEndian); // ImageDescription, ASCII, 2 bytes inline
        put16(out, 2, bigEndian);
        put32(out, 2, bigEndian);
        out.push_back('x');
        out.push_back(0);
        // Pads the value to the four bytes an inline field occupies.
        out.push_back(0);
        out.push_back(0);
        // Header 8, entry count 2, one entry 12 and this link 4 put IFD1 at offset 26.
        put32(out, 8 + 2 + 12 + 4, bigEndian); // next IFD: IFD1 follows
        put16(out, 1, bigEndian);
    }
    // Shared by both layouts: the entry lands in IFD1 if the block above ran, else in IFD0.
    put16(out, 0x0112, bigEndian); // Orientation, SHORT, 1 value inline
    put16(out, 3, bigEndian);
    put32(out, 1, bigEndian);
    put16(out, static_cast<unsigned>(orientation), bigEndian);
    // A SHORT fills the first two bytes of the value field in either byte order; the rest is
    // padding.
    put16(out, 0, bigEndian);
    put32(out, 0, bigEndian); // no further IFD
    (void)tiff;
    return out;
}

} // namespace test
} // namespace velquor
