/*
 * Checks JpegWorker mainly by comparing its output byte for byte with what jpegtran makes of the
 * same source. TransformImage is driven with explicit crops and rotations, PrepareImage with the
 * orientation found in the file's EXIF data, and properties() is read afterwards for the value
 * that was parsed. Further tests cover marker filtering, output growth, refused crops, damaged
 * input, header reading and pixel encoding. Log checks search text that accumulates during a test,
 * so counting lines for one case needs a start position taken before it.
 */
#include "velquor/image/JpegWorker.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

#include <boost/exception/get_error_info.hpp>
#include <boost/exception/info.hpp>
#include <gtest/gtest.h>

#include "JpegFixtures.h"
#include "velquor/ZqError.h"

namespace velquor
{
namespace image
{
namespace
{

using test::Bytes;
using Rect = JpegWorker::Rect;

// One kind of input picture. The bytes are made by a function so that building the static table
// starts no external tool; the work happens inside the test that asks for it.
struct Source
{
    const char* name;
    std::function<Bytes()> make;
};

// Odd sizes, so every edge has a partial iMCU; the small ones are a few
// iMCUs, or less than one.
const Source sources[] = {
    {"4:2:0", [] { return test::cjpeg(241, 187, "-sample 2x2"); }},
    {"4:2:2", [] { return test::cjpeg(241, 187, "-sample 2x1"); }},
    {"4:4:4", [] { return test::cjpeg(241, 187, "-sample 1x1"); }},
    {"grey", [] { return test::cjpeg(241, 187, "-grayscale"); }},
    {"progressive", [] { return test::cjpeg(241, 187, "-progressive -sample 2x2"); }},
    {"restart", [] { return test::cjpeg(333, 222, "-sample 2x2 -restart 3"); }},
    {"small", [] { return test::cjpeg(37, 21, "-sample 2x2"); }},
    {"tiny", [] { return test::cjpeg(7, 5, "-sample 2x2"); }},
    {"cmyk", [] { return test::cmykJpeg(203, 117); }},
};

std::string describeDifference(const Bytes& ours, const Bytes& oracle)
{
    // The four-iterator form stops at the end of the shorter range. When one output is a prefix of
    // the other, the reported offset is therefore the shorter size.
    const auto diff = std::mismatch(ours.begin(), ours.end(), oracle.begin(), oracle.end());
    return "sizes " + std::to_string(ours.size()) + " and " + std::to_string(oracle.size()) +
           ", first difference at " + std::to_string(diff.first - ours.begin());
}

// Byte identity with jpegtran is the goal; should it ever fail, the pixels
// tell whether the difference is in the picture or only in the coding.
void expectSameAsOracle(const Bytes& ours, const Bytes& oracle)
{
    if (ours == oracle)
        return;
    // The test has failed from here on, but execution goes on: decoding both pictures only adds to
    // the diagnosis.
    ADD_FAILURE() << "differs from jpegtran: " << describeDifference(ours, oracle);
    const test::Pixels a = test::djpeg(ours);
    const test::Pixels b = test::djpeg(oracle);
    EXPECT_EQ(a.width, b.width);
    EXPECT_EQ(a.height, b.height);
    // Compared as a boolean so that a mismatch does not print whole pixel buffers.
    EXPECT_TRUE(a.data == b.data) << "and the decoded pixels differ";
}

// Reads the dimensions with a worker of its own, so the check leaves the state of the worker under
// test alone.
Image header(const Bytes& jpeg)
{
    JpegWorker worker;
    return worker.DecodeJpegHeader(jpeg);
}

// Runs every case on every source. The crop is given in coordinates of the picture after rotation,
// which is also how jpegtran reads -crop together with a transform.
TEST(JpegWorkerOracle, RotationsAndCropsMatchJpegtran)
{
    struct Case
    {
        const char* name;
        Optional<int> rotation;
        // Crop for a transformed picture of w x h; none when it returns false.
        std::function<bool(unsigned w, unsigned h, Rect&)> crop;
        std::string jpegtranArguments;
    };
    const auto noCrop = [](unsigned, unsigned, Rect&) { return false; };
    const Case cases[] = {
        {"copy", Optional<int>(), noCrop, ""},
        {"rotate 90", 90, noCrop, "-rotate 90"},
        {"rotate 180", 180, noCrop, "-rotate 180"},
        {"rotate 270", 270, noCrop, "-rotate 270"},
        {"inner crop", Optional<int>(),
         [](unsigned w, unsigned h, Rect& r)
         {
             // Off the iMCU grid on purpose: a 241x187 picture gives x 65, y 65, width 120 and
             // height 62.
             r = {w / 4 + 5, h / 3 + 3, w / 2, h / 3};
             return true;
         },
         ""},
        {"crop to the far corner", Optional<int>(),
         [](unsigned w, unsigned h, Rect& r)
         {
             // Ends exactly on the right and bottom edges, partial iMCUs included: for 241x187, x
             // 121 plus width 120 is 241 and y 94 plus height 93 is 187.
             r = {w / 2 + 1, h / 2 + 1, w - (w / 2 + 1), h - (h / 2 + 1)};
             return true;
         },
         ""},
        // Each row moves within itself.
        {"crop along the top edge", Optional<int>(),
         [](unsigned w, unsigned h, Rect& r)
         {
             r = {w / 3 + 4, 0, w / 2, h / 2};
             return true;
         },
         ""},
        {"whole picture as crop", Optional<int>(),
         [](unsigned w, unsigned h, Rect& r)
         {
             // Must come out the same as no crop at all, although the request takes the form of
             // one.
             r = {0, 0, w, h};
             return true;
         },
         ""},
        {"rotate 90 and crop", 90,
         [](unsigned w, unsigned h, Rect& r)
         {
             // For a 241x187 source w is 187 and h is 241 here, giving x 46, y 36, width 93 and
             // height 120.
             r = {w / 5 + 9, h / 7 + 2, w / 2, h / 2};
             return true;
         },
         "-rotate 90"},
        {"rotate 270 and crop to the far corner", 270,
         [](unsigned w, unsigned h, Rect& r)
         {
             r = {w / 3 + 1, h / 3 + 1, w - (w / 3 + 1), h - (h / 3 + 1)};
             return true;
         },
         "-rotate 270"},
        {"rotate 180 and one-pixel crop at the corner", 180,
         [](unsigned w, unsigned h, Rect& r)
         {
             // The smallest possible crop, on the last column and row that a valid rectangle can
             // name.
             r = {w - 1, h - 1, 1, 1};
             return true;
         },
         "-rotate 180"},
    };
    for (const Source& source : sources)
    {
        const Bytes jpeg = source.make();
        const Image original = header(jpeg);
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(source.name) + ", " + c.name);
            // A quarter turn swaps the sides, so 241x187 is offered to the crop functions as
            // 187x241. These are the sizes before any trimming of partial iMCUs.
            const bool swapped = c.rotation && (*c.rotation == 90 || *c.rotation == 270);
            const unsigned w = static_cast<unsigned>(swapped ? original.GetHeight() : original.GetWidth());
            const unsigned h = static_cast<unsigned>(swapped ? original.GetWidth() : original.GetHeight());
            Rect rect{};
            Optional<Rect> crop;
            // -copy none drops the metadata, as the worker does. -trim drops partial edge iMCUs
            // that a transform cannot move losslessly.
            std::string arguments = "-copy none -trim " + c.jpegtranArguments;
            // The bounds are tested by subtraction after x and y are known to lie inside, so the
            // unsigned values cannot wrap. The inner crop on the 7x5 source is x 6, y 4, width 3,
            // height 1: 3 exceeds 7 - 6, so the case is skipped.
            if (c.crop(w, h, rect))
            {
                // The small sources cannot hold every crop of the table.
                if (rect.width == 0 || rect.height == 0 || rect.x >= w || rect.y >= h ||
                    rect.width > w - rect.x || rect.height > h - rect.y)
                    continue;
                crop = rect;
                // jpegtran takes the rectangle as WxH+X+Y, for example 120x62+65+65.
                arguments += " -crop " + std::to_string(rect.width) + "x" + std::to_string(rect.height) +
                             "+" + std::to_string(rect.x) + "+" + std::to_string(rect.y);
            }
            JpegWorker worker;
            const Bytes ours = worker.TransformImage(jpeg, crop, c.rotation);
            expectSameAsOracle(ours, test::jpegtran(jpeg, arguments));
        }
    }
}

// Every EXIF orientation on every kind of source, the EXIF segment written
// by hand in both byte orders.
TEST(JpegWorkerOracle, OrientationsMatchJpegtran)
{
    // Indexed by the EXIF orientation. Entry 0 only fills the slot, since orientations start at 1,
    // and 1 means upright; 6, for instance, needs a turn by 90 degrees.
    const char* const transforms[] = {
        "",           "",           "-flip horizontal", "-rotate 180", "-flip vertical",
        "-transpose", "-rotate 90", "-transverse",      "-rotate 270"};
    for (const Source& source : sources)
    {
        const Bytes plain = source.make();
        for (int orientation = 1; orientation <= 8; ++orientation)
        {
            SCOPED_TRACE(std::string(source.name) + ", orientation " + std::to_string(orientation));
            // Alternating by parity covers both byte orders over the eight values without doubling
            // the number of runs.
            const bool bigEndian = orientation % 2 == 0;
            const Bytes jpeg = test::insertSegment(plain, 0xE1, test::exifPayload(orientation, bigEndian));
            JpegWorker worker;
            const Bytes ours = worker.PrepareImage(jpeg);
            // The worker reports the orientation it read, not the upright state of the picture it
            // returned.
            EXPECT_EQ(orientation, worker.properties()->orientation);
            // The oracle gets its transform spelled out because jpegtran does not act on the EXIF
            // tag by itself.
            expectSameAsOracle(
                ours, test::jpegtran(jpeg, std::string("-copy none -trim ") + transforms[orientation]));
        }
    }
}

// The orientation as a photo editor writes it: exiftool, both byte orders,
// and only in IFD1.
TEST(JpegWorkerExif, ReadsOrientationWrittenByExiftool)
{
    const Bytes plain = test::cjpeg(301, 203, "-sample 2x2");
    struct Case
    {
        std::string arguments;
        // The orientation the worker should report; 0 stands for none found.
        int expected;
    };
    std::vector<Case> cases;
    for (int orientation = 1; orientation <= 8; ++orientation)
    {
        // Each orientation is written in both byte orders, which with the two cases below makes 18
        // files from a single exiftool process.
        cases.push_back({"-Orientation=" + std::to_string(orientation) + " -ExifByteOrder=II", orientation});
        cases.push_back({"-Orientation=" + std::to_string(orientation) + " -ExifByteOrder=MM", orientation});
    }
    // IFD1 describes the thumbnail; libexif drops an orientation there while
    // loading, as the EXIF standard has it, so the photo stays as it is.
    cases.push_back({"-IFD1:Orientation=6", 0});
    cases.push_back({"-XMP-tiff:Orientation=6", 0}); // XMP alone is not read
    std::vector<std::string> arguments;
    for (const Case& c : cases)
        arguments.push_back(c.arguments);
    const std::vector<Bytes> written = test::exiftool(plain, arguments);
    // Fatal on purpose: the loop pairs written[i] with cases[i], so the two lists must have the
    // same length.
    ASSERT_EQ(written.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
    {
        const Case& c = cases[i];
        SCOPED_TRACE(c.arguments);
        const Bytes& jpeg = written[i];
        JpegWorker worker;
        const Bytes prepared = worker.PrepareImage(jpeg);
        EXPECT_EQ(c.expected, worker.properties()->orientation);
        const Image before = header(jpeg);
        const Image after = header(prepared);
        // Orientations 5 to 8 involve a transpose and exchange width and height.
        const bool swapped = c.expected >= 5 && c.expected <= 8;
        // 4:2:0 iMCUs are 16 pixels: a moved partial iMCU is trimmed.
        const int expectedWidth = swapped ? before.GetHeight() : before.GetWidth();
        const int expectedHeight = swapped ? before.GetWidth() : before.GetHeight();
        // The bounds allow the loss of less than one iMCU per side. A 203-pixel side cut to whole
        // iMCUs is 192, which is still above 203 - 16 = 187.
        EXPECT_LE(after.GetWidth(), expectedWidth);
        EXPECT_GT(after.GetWidth(), expectedWidth - 16);
        EXPECT_LE(after.GetHeight(), expectedHeight);
        EXPECT_GT(after.GetHeight(), expectedHeight - 16);
    }
}

// Covers which segments are searched for an orientation, which one counts when several carry it,
// and that none of them reaches the output.
TEST(JpegWorkerExif, SegmentOrderAndOddSegments)
{
    const Bytes plain = test::cjpeg(64, 48, "-sample 2x2");
    // The signature's terminating zero is appended as a character, since a string literal alone
    // would end before it. The packet says 3 while the EXIF segment beside it says 6, so reading
    // the wrong one shows.
    const Bytes xmp = []
    {
        const std::string text = std::string("http://ns.adobe.com/xap/1.0/") + '\0' +
                                 "<x:xmpmeta xmlns:x='adobe:ns:meta/'><tiff:Orientation>3</tiff:Orientation>"
                                 "</x:xmpmeta>";
        return Bytes(text.begin(), text.end());
    }();
    struct Case
    {
        const char* name;
        Bytes jpeg;
        // The orientation to be reported, 0 for none, or -1 when PrepareImage must throw.
        int expected;
        // How often the log must say that an orientation was found; two EXIF segments give two
        // lines although only one value is kept.
        int foundLines;
    };
    // Each insertion goes directly behind the first segment, so the outermost call comes first in
    // the file. In the case of two EXIF segments the file holds 6 and then 3, and the expected
    // value is the later 3. The truncated APP1 claims 0x1000 = 4096 bytes in an input of 14.
    const Case cases[] = {
        {"no APPn but JFIF", plain, 0, 0},
        {"XMP before EXIF",
         test::insertSegment(test::insertSegment(plain, 0xE1, test::exifPayload(6, false)), 0xE1, xmp), 6, 1},
        {"APP1 of length 2 before EXIF",
         test::insertEmptySegment(test::insertSegment(plain, 0xE1, test::exifPayload(8, true)), 0xE1), 8, 1},
        {"two EXIF segments: the last wins",
         test::insertSegment(test::insertSegment(plain, 0xE1, test::exifPayload(3, false)), 0xE1,
                             test::exifPayload(6, true)),
         3, 2},
        {"EXIF in APP3", test::insertSegment(plain, 0xE3, test::exifPayload(6, false)), 6, 1},
        {"EXIF in APP13 is not looked at", test::insertSegment(plain, 0xED, test::exifPayload(6, false)), 0,
         0},
        {"EXIF without the orientation tag",
         test::insertSegment(plain, 0xE1, Bytes{'E', 'x', 'i', 'f', 0, 0}), 0, 0},
        {"garbage APP1", test::insertSegment(plain, 0xE1, Bytes(300, 0xFF)), 0, 0},
        {"orientation only in IFD1", test::insertSegment(plain, 0xE1, test::exifPayload(6, false, true)), 0,
         0},
        {"APP1 cut short by the end of the data",
         Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x10, 0x00, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I'}, -1, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The log holds the earlier cases too, so its length is noted before the worker runs and
        // only the text behind it is counted.
        const std::size_t logStart = test::loggedText().size();
        JpegWorker worker;
        if (c.expected < 0)
        {
            // A refused input has no properties or output to compare, so the case ends here.
            EXPECT_THROW(worker.PrepareImage(c.jpeg), errors::error);
            continue;
        }
        const Bytes prepared = worker.PrepareImage(c.jpeg);
        EXPECT_EQ(c.expected, worker.properties()->orientation);
        const std::string log = test::loggedText().substr(logStart);
        int lines = 0;
        // Searching on from one position past each hit counts every occurrence once and stops at
        // npos.
        for (std::size_t at = log.find("EXIF_TAG_ORIENTATION found"); at != std::string::npos;
             at = log.find("EXIF_TAG_ORIENTATION found", at + 1))
            ++lines;
        EXPECT_EQ(c.foundLines, lines) << log;
        // Nothing of the source's metadata survives; the library writes JFIF.
        EXPECT_EQ((std::vector<int>{0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}),
                  test::markers(prepared));
    }
}

TEST(JpegWorkerTransform, OutputKeepsOnlyTheLibrarysOwnMarkers)
{
    // The payloads are plain filler; only the markers they are stored under matter to the checks.
    const Bytes icc(200, 0x11);
    Bytes jpeg = test::exiftool(test::cjpeg(120, 80, "-sample 2x2"), "-Orientation=6 -Artist=someone");
    // Each new segment again goes behind the first one, so APP13, the comment and APP2 end up
    // ahead of what exiftool wrote, in that order.
    jpeg = test::insertSegment(jpeg, 0xE2, icc);
    jpeg = test::insertSegment(jpeg, 0xFE, Bytes{'h', 'i'});
    jpeg = test::insertSegment(jpeg, 0xED, Bytes(40, 0x22));
    JpegWorker worker;
    const std::vector<int> result = test::markers(worker.PrepareImage(jpeg));
    EXPECT_EQ(0xE0, result.front());
    // Together with the check on the first marker this leaves APP0 as the only application
    // segment: the EXIF, APP2 and APP13 ones are gone.
    EXPECT_EQ(1, std::count_if(result.begin(), result.end(), [](int m) { return m >= 0xE0 && m <= 0xEF; }));
    EXPECT_EQ(0, std::count(result.begin(), result.end(), 0xFE));

    // CMYK keeps the Adobe marker that tells its colour transform.
    const std::vector<int> cmyk = test::markers(worker.PrepareImage(test::cmykJpeg(40, 30)));
    // 0xEE is APP14, the Adobe segment. Without it a decoder has no record of how the four
    // channels were transformed.
    EXPECT_EQ(1, std::count(cmyk.begin(), cmyk.end(), 0xEE));
}

// The output is written into one block sized after the source: smaller
// than its smallest size, within it, and past it (a progressive source with
// optimised tables comes out larger with the standard ones), so grown.
TEST(JpegWorkerTransform, OutputOfEverySizeAgainstItsSource)
{
    struct Case
    {
        const char* name;
        std::function<Bytes()> make;
        bool larger; // than the block sized after the source
    };
    const Case cases[] = {
        {"tiny", [] { return test::cjpeg(7, 5, "-sample 2x2"); }, false},
        {"photo", [] { return test::cjpeg(1000, 800, "-sample 2x2"); }, false},
        {"progressive, optimised",
         [] { return test::cjpeg(1000, 800, "-sample 2x2 -progressive -optimize"); }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = c.make();
        JpegWorker worker;
        const Bytes ours = worker.TransformImage(jpeg, Optional<Rect>(), 90);
        // Byte equality also shows that what was written before the block grew is kept intact.
        expectSameAsOracle(ours, test::jpegtran(jpeg, "-copy none -trim -rotate 90"));
        // Compares two booleans, so a case also fails when it no longer lands on its intended side
        // of the limit. The limit is the source size plus a sixteenth: 160000 bytes allow 170000.
        EXPECT_EQ(c.larger, ours.size() > jpeg.size() + jpeg.size() / 16)
            << ours.size() << " from " << jpeg.size();
    }
}

TEST(JpegWorkerTransform, ExplicitRotationReplacesTheOrientation)
{
    const Bytes plain = test::cjpeg(200, 120, "-sample 2x2");
    // Orientation 3 would turn the picture by 180 degrees, so if it were applied the result could
    // not equal the plain copy.
    const Bytes jpeg = test::insertSegment(plain, 0xE1, test::exifPayload(3, false));
    // Made from the picture without EXIF, which gives the same bytes because -copy none would drop
    // the segment anyway.
    const Bytes copied = test::jpegtran(plain, "-copy none");
    // 0 and 45 mean no transform at all: the coefficients are copied.
    for (int rotation : {0, 45, -90, 360})
    {
        SCOPED_TRACE(rotation);
        JpegWorker worker;
        EXPECT_TRUE(worker.TransformImage(jpeg, Optional<Rect>(), rotation) == copied);
        // The tag is still parsed and reported even though the explicit rotation argument
        // overrules it.
        EXPECT_EQ(3, worker.properties()->orientation);
    }
    JpegWorker worker;
    // The expected turn is 90 degrees alone, not 90 added to the 180 of the tag.
    EXPECT_TRUE(worker.TransformImage(jpeg, Optional<Rect>(), 90) ==
                test::jpegtran(plain, "-copy none -trim -rotate 90"));
}

// Lossless cropping can only start on an iMCU boundary. The left and top edges move back to the
// grid while the right and bottom edges stay, so the result grows by the distance moved.
TEST(JpegWorkerTransform, CropMovesToTheMcuGrid)
{
    // 4:2:0: 16-pixel iMCUs; 4:4:4: 8-pixel ones.
    struct Case
    {
        const char* sampling;
        Rect crop;
        int width;
        int height;
    };
    // Traced for 4:2:0: x 5 moves to 0 and width 100 becomes 105; y 17 moves to 16 and height 50
    // becomes 51; the single pixel at 31,47 moves to 16,32 and becomes 16x16. For 4:4:4, y 13
    // moves to 8 and height 50 becomes 55.
    const Case cases[] = {
        {"-sample 2x2", {5, 0, 100, 50}, 105, 50},
        {"-sample 2x2", {16, 17, 100, 50}, 100, 51},
        {"-sample 2x2", {31, 47, 1, 1}, 16, 16},
        {"-sample 1x1", {5, 13, 100, 50}, 105, 55},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.sampling) + " x " + std::to_string(c.crop.x) + " y " +
                     std::to_string(c.crop.y));
        const Bytes jpeg = test::cjpeg(300, 200, c.sampling);
        JpegWorker worker;
        const Image result = header(worker.TransformImage(jpeg, c.crop, Optional<int>()));
        EXPECT_EQ(c.width, result.GetWidth());
        EXPECT_EQ(c.height, result.GetHeight());
    }
}

TEST(JpegWorkerTransform, RefusesCropsThatDoNotFit)
{
    const Bytes jpeg = test::cjpeg(300, 200, "-sample 2x2");
    // Empty sizes, origins on or past the edge, and rectangles one pixel too large for 300x200.
    // The last three aim at 32-bit wrap-around: 1 + 0xFFFFFFFF is 0 and 0xFFFFFFF0 + 32 is 16, so
    // a bounds check by plain addition would let them through.
    const Rect cases[] = {
        {0, 0, 0, 10},
        {0, 0, 10, 0},
        {300, 0, 1, 1},
        {0, 200, 1, 1},
        {301, 0, 1, 1},
        {250, 0, 51, 10},
        {0, 150, 10, 51},
        {0, 0, 301, 200},
        {1, 0, 0xFFFFFFFFu, 10},
        {0xFFFFFFF0u, 0, 32, 10},
        {0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    for (const Rect& rect : cases)
    {
        SCOPED_TRACE(std::to_string(rect.x) + "," + std::to_string(rect.y) + " " +
                     std::to_string(rect.width) + "x" + std::to_string(rect.height));
        JpegWorker worker;
        // The rectangle converts to an optional crop. An invalid one must be refused, not clipped
        // to the picture.
        EXPECT_THROW(worker.TransformImage(jpeg, rect, Optional<int>()), errors::error);
        // The worker stays usable after a failure.
        EXPECT_EQ(300, header(worker.TransformImage(jpeg, Optional<Rect>(), Optional<int>())).GetWidth());
    }
    // The same crop checked against the rotated picture: 200 wide after 90 degrees.
    JpegWorker worker;
    EXPECT_THROW(worker.TransformImage(jpeg, Rect{0, 0, 250, 10}, 90), errors::error);
    // Without the rotation the same 250 columns fit into the width of 300, so the refusal above
    // comes from the rotated size.
    EXPECT_NO_THROW(worker.TransformImage(jpeg, Rect{0, 0, 250, 10}, Optional<int>()));
}

// Separates input without a usable header, which must throw from each entry point, from a
// truncated picture body, which is tolerated.
TEST(JpegWorkerTransform, BadInputThrowsAndLogsWithoutStderr)
{
    const Bytes good = test::cjpeg(64, 48, "-sample 2x2");
    struct Case
    {
        const char* name;
        Bytes bytes;
    };
    // None of these inputs gets as far as a complete header, so no dimensions are available to any
    // of the calls.
    const Case cases[] = {
        {"empty", Bytes()},
        {"not a JPEG", Bytes{'P', '6', ' ', '1', ' ', '1', ' ', '2', '5', '5', '\n', 0, 0, 0}},
        {"SOI only", Bytes{0xFF, 0xD8}},
        {"cut in the header", Bytes(good.begin(), good.begin() + 100)},
        {"tables only", Bytes{0xFF, 0xD8, 0xFF, 0xD9}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        JpegWorker worker;
        // The three calls share one worker, so each later one also runs on a worker that has just
        // failed.
        EXPECT_THROW(worker.TransformImage(c.bytes, Optional<Rect>(), Optional<int>()), errors::error);
        EXPECT_THROW(worker.DecodeJpegHeader(c.bytes), errors::error);
        EXPECT_THROW(worker.DecodeJpeg(c.bytes.data(), c.bytes.size()), errors::error);
    }
    EXPECT_NE(std::string::npos, test::loggedText().find("libjpeg:"));

    // A body cut short is only a warning: the rest is filled in.
    JpegWorker worker;
    // Cuts off the end of the entropy-coded data together with the EOI marker, while the header
    // stays whole.
    const Bytes cut(good.begin(), good.end() - 200);
    // The 64x48 picture turned by 90 degrees is 64 high. Both sides are multiples of 16, so
    // trimming takes nothing away.
    EXPECT_EQ(64, header(worker.TransformImage(cut, Optional<Rect>(), 90)).GetHeight());
    EXPECT_NE(std::string::npos, test::loggedText().find("Premature end of JPEG file"));
}

TEST(JpegWorkerHeader, ReadsDimensionsFromFileAndBytes)
{
    const Bytes jpeg = test::cjpeg(1001, 777, "-progressive -sample 2x2");
    const std::string path = test::tempPath(".jpg");
    test::writeFile(path, jpeg);
    JpegWorker worker;
    // Both overloads, path and bytes, run on the same worker and must agree.
    for (const Image& image : {worker.DecodeJpegHeader(path), worker.DecodeJpegHeader(jpeg)})
    {
        EXPECT_EQ(1001, image.GetWidth());
        EXPECT_EQ(777, image.GetHeight());
        // Reading the header decodes no pixels, so stride and channel count stay at -1 as not
        // known.
        EXPECT_EQ(-1, image.GetStride());
        EXPECT_EQ(-1, image.GetChannelNumber());
    }
    try
    {
        // tempPath only makes up a name and creates no file, so opening it must fail.
        worker.DecodeJpegHeader(test::tempPath(".missing"));
        ADD_FAILURE() << "no exception";
    }
    catch (const std::invalid_argument& e)
    {
        // A file that cannot be opened is reported as std::invalid_argument with this exact text;
        // a file that opens but holds no JPEG gives errors::error, as checked below.
        EXPECT_STREQ("JpegWorker::DecodeJpegHeader: can't open file", e.what());
    }
    const std::string garbage = test::tempPath(".jpg");
    test::writeFile(garbage, Bytes(10, 'x'));
    EXPECT_THROW(worker.DecodeJpegHeader(garbage), errors::error);
}

TEST(JpegWorkerPixels, EncodesAndDecodes)
{
    // Neither 33 nor 17 is a multiple of 8, so the encoder has to pad the last blocks and the
    // decoder has to cut them again.
    const int width = 33;
    const int height = 17;
    for (int channels : {1, 3})
    {
        SCOPED_TRACE(channels);
        Bytes pixels(static_cast<std::size_t>(width) * height * channels);
        // A horizontal ramp of 7 per column, up to 32 * 7 = 224, which fits a byte. All channels
        // of a pixel get the same value, so the three-channel picture is grey and loses little in
        // the colour conversion.
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<unsigned char>((i / channels) % width * 7);
        JpegWorker worker;
        const Bytes jpeg = worker.EncodeJpeg(Image(pixels, width, height, width * channels, channels), 95);
        const Image decoded = worker.DecodeJpeg(jpeg.data(), jpeg.size());
        EXPECT_EQ(width, decoded.GetWidth());
        EXPECT_EQ(height, decoded.GetHeight());
        EXPECT_EQ(channels, decoded.GetChannelNumber());
        // Decoded rows are packed without padding, which lets the loop below compare both buffers
        // index by index.
        EXPECT_EQ(width * channels, decoded.GetStride());
        int worst = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i)
            worst = std::max(worst, std::abs(int(pixels[i]) - int(decoded.GetPtr()[i])));
        // JPEG is lossy even at quality 95, so the largest error of any sample is bounded instead
        // of asking for equality.
        EXPECT_LT(worst, 24);
        // The library's defaults at that quality, as cjpeg writes them.
        EXPECT_EQ(0xE0, test::markers(jpeg).front());
    }
    JpegWorker worker;
    const Bytes cmyk = test::cmykJpeg(20, 10);
    const Image decoded = worker.DecodeJpeg(cmyk.data(), cmyk.size());
    // CMYK is returned with its four channels, not reduced to three; 20 pixels then make a row of
    // 80 bytes.
    EXPECT_EQ(4, decoded.GetChannelNumber());
    EXPECT_EQ(80, decoded.GetStride());
}

// The encoder takes one or three channels. Four is refused here even though DecodeJpeg can return
// such a picture, so a decoded CMYK image cannot be passed straight back.
TEST(JpegWorkerPixels, EncodeRefusesOtherChannelCounts)
{
    for (int channels : {0, 2, 4})
    {
        SCOPED_TRACE(channels);
        JpegWorker worker;
        // Sized for four channels, the largest count in the loop, so the buffer is long enough in
        // each case.
        const Bytes pixels(8 * 8 * 4, 0);
        try
        {
            worker.EncodeJpeg(Image(pixels, 8, 8, 8 * channels, channels), 90);
            ADD_FAILURE() << "no exception";
        }
        catch (const errors::error& e)
        {
            // get_error_info returns a pointer to the stored value, here itself a const char*, or
            // null when the exception carries none. Hence the fatal check before it is
            // dereferenced.
            const char* const* function = boost::get_error_info<boost::errinfo_api_function>(e);
            ASSERT_NE(nullptr, function);
            EXPECT_STREQ("jpeg_channels_number", *function);
        }
        EXPECT_NE(std::string::npos, test::loggedText().find("[JpegWorker] : invalid number of channels"));
    }
}

} // namespace
} // namespace image
} // namespace velquor
