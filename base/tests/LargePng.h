/*
 * Builds the complete PNG as a string and writes it with one fwrite. The signature is followed by
 * a header chunk, one IDAT chunk with the deflated rows and an empty end chunk. The result is
 * false if zlib does not start or if the file cannot be opened, written in full or closed.
 */
#pragma once

// A PNG of one colour at any size, written row by row through zlib: a
// 9,999 x 9,999 RGB picture of about 300 KB made without ever holding its
// 300 MB of pixels, for tests of decoding bounds.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <zlib.h>

namespace Base
{
namespace test
{

inline bool writeLargePng(const std::string& path, std::uint32_t width, std::uint32_t height)
{
    const auto be32 = [](std::string& out, std::uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out += char((value >> shift) & 0xFF);
    };
    const auto chunk = [&](std::string& out, const char* type, const std::string& data)
    {
        // The length counts the data alone, while the checksum below covers the type and the data.
        be32(out, std::uint32_t(data.size()));
        const std::string typed = std::string(type, 4) + data;
        out += typed;
        be32(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
    };
    std::string header;
    be32(header, width);
    be32(header, height);
    // The explicit length is needed because the literal holds zero bytes, at which a plain C
    // string would end.
    header += std::string("\x08\x02\x00\x00\x00", 5); // 8 bits, RGB
    std::string compressed;
    z_stream z{};
    if (deflateInit(&z, Z_BEST_COMPRESSION) != Z_OK)
        return false;
    // Element 0 is the row's filter byte, left at zero for no filtering, so pixel x starts at 1 +
    // 3 * x; a width of 2 gives 7 bytes.
    std::vector<unsigned char> row(1 + std::size_t(width) * 3);
    for (std::size_t x = 0; x < width; ++x)
    {
        row[1 + 3 * x] = 200;
        row[2 + 3 * x] = 30;
        row[3 + 3 * x] = 30;
    }
    std::vector<unsigned char> out(1 << 16);
    // Runs once more than there are rows: at y == height there is no input, and Z_FINISH ends the
    // stream.
    for (std::uint32_t y = 0; y <= height; ++y)
    {
        const bool last = y == height;
        z.next_in = last ? nullptr : row.data();
        z.avail_in = last ? 0 : uInt(row.size());
        // A completely filled buffer means deflate may hold more output for the same input, so it
        // is called again until room is left over.
        do
        {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            compressed.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", header);
    chunk(png, "IDAT", compressed);
    chunk(png, "IEND", std::string());
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    return std::fclose(file) == 0 && written;
}

} // namespace test
} // namespace Base
