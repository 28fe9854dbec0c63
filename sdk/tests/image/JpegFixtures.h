#pragma once

// JPEG fixtures made at test time with the libjpeg-turbo tools and exiftool,
// and the jpegtran oracle. Files live in one temporary folder per process.

#include <cstdint>
#include <string>
#include <vector>

namespace velquor
{
namespace test
{

using Bytes = std::vector<unsigned char>;

// A textured RGB picture, so that any misplaced or mis-signed block shows.
Bytes makePpm(int width, int height);

// cjpeg of a generated picture, e.g. cjpeg(1001, 777, "-sample 2x2").
// Cached per (size, arguments).
Bytes cjpeg(int width, int height, const std::string& arguments);
// A four-channel Adobe CMYK JPEG written through libjpeg itself.
Bytes cmykJpeg(int width, int height);

// jpegtran <arguments> on the bytes.
Bytes jpegtran(const Bytes& jpeg, const std::string& arguments);
// exiftool -n <arguments> on a copy of the bytes.
Bytes exiftool(const Bytes& jpeg, const std::string& arguments);
// The same for each entry of `arguments`, each on its own copy, in one
// exiftool process (its start is most of the cost).
std::vector<Bytes> exiftool(const Bytes& jpeg, const std::vector<std::string>& arguments);

struct Pixels
{
    int width = 0;
    int height = 0;
    int channels = 0;
    Bytes data;
};
// djpeg to PNM (PPM or PGM); CMYK is not supported.
Pixels djpeg(const Bytes& jpeg);

// The markers before the first SOS, e.g. 0xE0 0xDB 0xC0 ...
std::vector<int> markers(const Bytes& jpeg);
// Inserts one segment (marker and payload; the length is added) after SOI,
// or after the first segment when afterFirst is set.
Bytes insertSegment(const Bytes& jpeg, int marker, const Bytes& payload, bool afterFirst = true);
// A segment whose length field says exactly 2 (no payload).
Bytes insertEmptySegment(const Bytes& jpeg, int marker);
// An EXIF APP1 payload ("Exif\0\0" and a TIFF block) with one orientation
// tag in IFD0 or, with inIfd1, only in IFD1.
Bytes exifPayload(int orientation, bool bigEndian, bool inIfd1 = false);

void writeFile(const std::string& path, const Bytes& bytes);
Bytes readFile(const std::string& path);
// What the SDK's log channels received during the running test.
std::string loggedText();

// A fresh path in the process's temporary folder.
std::string tempPath(const std::string& suffix);

} // namespace test
} // namespace velquor
