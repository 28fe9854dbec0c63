/*
 * Checks how photos are cropped, from the bare rectangle up to finished JPEG bytes. With r as
 * height / width, a feed photo may lie between 0.519 and 1.262; the automatic rule cuts a centred
 * rectangle from anything outside, and the manual rule shrinks the requested one in steps.
 * createCropRect() gives the rectangle, ApplyTransform() turns the photo upright by its EXIF
 * orientation, crops it and then rotates it, and AutoTransform() returns the automatic crop as
 * explicit numbers. Expected values come from hand-worked numbers, a literal version of the loops
 * and jpegtran's output. Refusals are exceptions from createCropRect() and AutoTransform(), but
 * empty bytes from ApplyTransform().
 */
#include "velquor/instagramcommunity/scheduling/ImageTransform.h"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "JpegFixtures.h"
#include "scheduling/details/CropRect.h"
#include "velquor/ZqError.h"
#include "velquor/image/JpegWorker.h"

namespace velquor
{
namespace instagramcommunity
{
namespace
{

using test::Bytes;
using Rect = image::JpegWorker::Rect;

// A flat grey photo of any size, made in-process (4:2:0, the library's default).
Bytes greyPhoto(int width, int height)
{
    // The cast comes first so that the whole product is worked out in std::size_t rather than in
    // int.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 3, 128);
    image::JpegWorker worker;
    return worker.EncodeJpeg(image::Image(pixels, width, height, width * 3, 3), 75);
}

// Reads the size from the JPEG's own header, so the tests see what was really written and not what
// was asked for.
std::pair<int, int> size(const Bytes& jpeg)
{
    image::JpegWorker worker;
    const image::Image header = worker.DecodeJpegHeader(jpeg);
    return {header.GetWidth(), header.GetHeight()};
}

// One string for a rectangle or its absence lets a single EXPECT_EQ compare both, and a failure
// prints the numbers.
std::string describe(const Optional<Rect>& rect)
{
    if (!rect)
        return "none";
    return std::to_string(rect->x) + "," + std::to_string(rect->y) + " " + std::to_string(rect->width) + "x" +
           std::to_string(rect->height);
}

TEST(ImageTransform, Factories)
{
    struct Case
    {
        const char* name;
        boost::shared_ptr<ImageTransform> transform;
        bool enabled;
        bool automatic;
        std::uint32_t width, height, x, y;
        std::int32_t rotation;
    };
    // Only a manual crop has numbers of its own: the other two kinds carry 0xFFFFFFFF as width and
    // height, so these must not be used as sizes before cropAuto() and cropEnabled() are looked
    // at.
    const Case cases[] = {
        {"crop", ImageTransform::createCrop(90, 1000, 1500, 7, 9), true, false, 1000, 1500, 7, 9, 90},
        {"auto", ImageTransform::createCropAuto(270), true, true, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 270},
        {"empty", ImageTransform::createEmpty(), false, false, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.transform);
        EXPECT_EQ(c.enabled, c.transform->cropEnabled());
        EXPECT_EQ(c.automatic, c.transform->cropAuto());
        EXPECT_EQ(c.width, c.transform->cropWidth());
        EXPECT_EQ(c.height, c.transform->cropHeight());
        EXPECT_EQ(c.x, c.transform->cropXOffset());
        EXPECT_EQ(c.y, c.transform->cropYOffset());
        EXPECT_EQ(c.rotation, c.transform->rotation());
    }
}

TEST(CropRect, AutomaticRule)
{
    struct Case
    {
        int width;
        int height;
        Optional<Rect> expected;
    };
    // The side that is too long is cut to the limit less 16, and the offset is half of what is cut
    // off, rounded down: (2000 - 1525) / 2 = 237. So 1000x518 gives trunc(518 / 0.519) - 16 = 982
    // at x = 9, and 100x9 gives 17 - 16 = 1, the least that can be left.
    const Case cases[] = {
        {2000, 800, Rect{237, 0, 1525, 800}},   // r = 0.4: trunc(800 / 0.519) - 16 = 1525
        {1000, 2000, Rect{0, 377, 1000, 1246}}, // r = 2.0: trunc(1000 x 1.262) - 16 = 1246
        {1080, 1080, Optional<Rect>()},
        {1000, 519, Optional<Rect>()}, // both bounds included
        {1000, 1262, Optional<Rect>()},
        {1000, 518, Rect{9, 0, 982, 518}},
        {1000, 1263, Rect{0, 8, 1000, 1246}},
        {100, 9, Rect{49, 0, 1, 9}}, // the smallest photos that keep a side
        {14, 100, Rect{0, 49, 14, 1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // The rotation of 90 leaves no trace in the expected rectangles: the automatic rule goes
        // by the photo's sides as they are before the editor's rotation.
        const Optional<Rect> rect = details::createCropRect(
            greyPhoto(c.width, c.height), ImageTransform::createCropAuto(90), PublicationType::FeedPhoto);
        EXPECT_EQ(describe(c.expected), describe(rect));
    }
    // Nothing would be left of these: refused rather than a crop past the photo.
    for (const auto& tiny : {std::make_pair(100, 8), std::make_pair(2000, 1), std::make_pair(13, 100)})
    {
        // For 100x8 the rule gives trunc(8 / 0.519) - 16 = -1, and for 13x100 it gives trunc(13 x
        // 1.262) - 16 = 0, so no side is left.
        SCOPED_TRACE(std::to_string(tiny.first) + "x" + std::to_string(tiny.second));
        EXPECT_THROW(details::createCropRect(greyPhoto(tiny.first, tiny.second),
                                             ImageTransform::createCropAuto(0), PublicationType::FeedPhoto),
                     errors::error);
        // The same photos through the full transform: the refusal comes out as empty bytes here,
        // not as an exception.
        EXPECT_TRUE(ImageTransformWorker::ApplyTransform(greyPhoto(tiny.first, tiny.second),
                                                         ImageTransform::createCropAuto(0),
                                                         PublicationType::FeedPhoto)
                        .empty());
    }
    // With no transform, or one that does not crop, there is simply no rectangle, and even empty
    // photo bytes are not refused.
    EXPECT_FALSE(
        details::createCropRect(Bytes(), boost::shared_ptr<ImageTransform>(), PublicationType::FeedPhoto));
    EXPECT_FALSE(details::createCropRect(Bytes(), ImageTransform::createEmpty(), PublicationType::FeedPhoto));
}

// A story's photo is cut only outside the story bounds (0.001 and above),
// by the same rule; the feed's bounds stay as they were.
TEST(CropRect, TheBoundsAreThoseOfThePublicationType)
{
    struct Case
    {
        const char* name;
        PublicationType type;
        int width;
        int height;
        boost::shared_ptr<ImageTransform> transform;
        Optional<Rect> expected;
    };
    // The same 9:16 photo has r = 1.78, which a story may have and the feed may not: there the
    // height becomes trunc(1080 x 1.262) - 16 = 1346 at y = 287. Given as a manual crop for the
    // feed, it shrinks by 16 at a time instead, 36 times, down to 1344 and stays at offset 0.
    const Case cases[] = {
        {"9:16 story", PublicationType::StoryPhoto, 1080, 1920, ImageTransform::createCropAuto(0),
         Optional<Rect>()},
        {"9:16 feed", PublicationType::FeedPhoto, 1080, 1920, ImageTransform::createCropAuto(0),
         Rect{0, 287, 1080, 1346}},
        {"very tall story", PublicationType::StoryPhoto, 100, 4000, ImageTransform::createCropAuto(0),
         Optional<Rect>()},
        {"story at the bound", PublicationType::StoryPhoto, 10000, 10, ImageTransform::createCropAuto(0),
         Optional<Rect>()},
        // trunc(10 x 1000) - 16
        {"story past the bound", PublicationType::StoryPhoto, 20000, 10, ImageTransform::createCropAuto(0),
         Rect{5008, 0, 9984, 10}},
        {"manual 9:16 story", PublicationType::StoryPhoto, 1080, 1920,
         ImageTransform::createCrop(0, 1080, 1920, 0, 0), Rect{0, 0, 1080, 1920}},
        {"manual 9:16 feed", PublicationType::FeedPhoto, 1080, 1920,
         ImageTransform::createCrop(0, 1080, 1920, 0, 0), Rect{0, 0, 1080, 1344}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(c.expected),
                  describe(details::createCropRect(greyPhoto(c.width, c.height), c.transform, c.type)));
    }
    // Through the three passes: the story comes out whole.
    const Bytes story = ImageTransformWorker::ApplyTransform(
        greyPhoto(1080, 1920), ImageTransform::createCropAuto(0), PublicationType::StoryPhoto);
    EXPECT_EQ(std::make_pair(1080, 1920), size(story));
}

// The manual rule as literal loops, with signed arithmetic to see a side
// fall to zero or below.
Optional<Rect> manualByLoops(long long w, long long h, unsigned x, unsigned y, int rotation)
{
    // A quarter turn exchanges the sides in the final picture, so the ratio is taken as w / h
    // here, and the steps are 32 instead of 16.
    if (rotation == 90 || rotation == 270)
    {
        if (h == 0)
            return Optional<Rect>();
        while ((w + 32) / double(h) > 1.262 && w > 0)
            w -= 32;
        while (w / double(h + 32) < 0.519 && h > 0)
            h -= 32;
    }
    else
    {
        if (w == 0)
            return Optional<Rect>();
        // The ratio is tested with one step added to the side, so the loop goes one step further
        // than the limit alone asks. From 1000x1500 it stops at 1244, where 1260 / 1000 fits; at
        // 1260 it still saw 1276 / 1000. The test for h > 0 ends it when the side is used up:
        // 5x100 runs down to -12 and gives no rectangle.
        while ((h + 16) / double(w) > 1.262 && h > 0)
            h -= 16;
        // Runs on the height the first loop left. For 16x0 it takes the width from 16 to 0, so
        // nothing remains.
        while (h / double(w + 16) < 0.519 && w > 0)
            w -= 16;
    }
    if (w <= 0 || h <= 0)
        return Optional<Rect>();
    return Rect{x, y, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

// A manual crop is worked out from its own numbers, so empty bytes stand for the photo. An
// exception is turned into "no rectangle", which makes a refusal comparable with what
// manualByLoops() returns.
Optional<Rect> manualRule(std::uint32_t w, std::uint32_t h, unsigned x, unsigned y, int rotation)
{
    try
    {
        return details::createCropRect(Bytes(), ImageTransform::createCrop(rotation, w, h, x, y),
                                       PublicationType::FeedPhoto);
    }
    catch (const errors::error&)
    {
        return Optional<Rect>();
    }
}

TEST(CropRect, ManualRule)
{
    struct Case
    {
        std::uint32_t width, height;
        int rotation;
        Optional<Rect> expected;
    };
    // Only 90 and 270 exchange the sides; 45 gives the same as 0. For 800x2000 at 90 the height
    // falls by 32 until 800 / (h + 32) reaches 0.519, which is at 1488.
    const Case cases[] = {
        {1000, 1500, 0, Rect{0, 0, 1000, 1244}},  // the height shrinks by 16 until it fits
        {1000, 1500, 90, Rect{0, 0, 1000, 1500}}, // (1000 + 32) / 1500 fits
        {1000, 1500, 180, Rect{0, 0, 1000, 1244}},
        {1000, 1500, 45, Rect{0, 0, 1000, 1244}},
        {2000, 800, 0, Rect{0, 0, 1520, 800}},  // too wide: the width shrinks
        {2000, 800, 270, Rect{0, 0, 976, 800}}, // sides exchanged: the width shrinks by 32
        {800, 2000, 90, Rect{0, 0, 800, 1488}},
        {1080, 1080, 0, Rect{0, 0, 1080, 1080}},
        {0, 100, 0, Optional<Rect>()}, // refused before the loops
        {100, 0, 90, Optional<Rect>()},
        {0, 0, 270, Optional<Rect>()},
        {5, 100, 0, Optional<Rect>()}, // the height would go below zero
        {100, 5, 90, Optional<Rect>()},
        {16, 0, 0, Optional<Rect>()}, // the width would go below zero
        {1, 0xFFFFFFFFu, 0, Optional<Rect>()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " rotation " +
                     std::to_string(c.rotation));
        EXPECT_EQ(describe(c.expected), describe(manualRule(c.width, c.height, 0, 0, c.rotation)));
        if (c.width < 100000 && c.height < 100000) // the loops would take minutes
        {
            EXPECT_EQ(describe(manualByLoops(c.width, c.height, 0, 0, c.rotation)),
                      describe(manualRule(c.width, c.height, 0, 0, c.rotation)));
        }
    }
    // Offsets are kept as given.
    EXPECT_EQ("13,17 1000x1244", describe(manualRule(1000, 1500, 13, 17, 0)));
}

TEST(CropRect, ManualRuleAgreesWithTheLoopsEverywhere)
{
    // The fixed seed gives the same generator sequence on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> small(0, 400);
    std::uniform_int_distribution<int> large(0, 20000);
    const int rotations[] = {0, 90, 180, 270, 45};
    for (int i = 0; i < 20000; ++i)
    {
        // Small and large sides take turns by i % 2 and rotations by i % 5, so every ten rounds
        // pair each rotation with both ranges. The small range brings in zeros and sides that are
        // used up; the large one brings long runs of steps.
        auto& side = i % 2 ? small : large;
        const std::uint32_t w = static_cast<std::uint32_t>(side(random));
        const std::uint32_t h = static_cast<std::uint32_t>(side(random));
        const int rotation = rotations[i % 5];
        // The offsets 1 and 2 differ, so an exchange of x and y would show.
        ASSERT_EQ(describe(manualByLoops(w, h, 1, 2, rotation)), describe(manualRule(w, h, 1, 2, rotation)))
            << w << "x" << h << " rotation " << rotation;
    }
}

TEST(ApplyTransform, AutomaticCropOfAWidePhoto)
{
    struct Case
    {
        const char* sampling;
        int width;
    };
    // The crop starts at 237 moved down to the iMCU grid and widens by as much.
    for (const Case& c : {Case{"-sample 2x2", 1538}, Case{"-sample 1x1", 1530}})
    {
        // With 2x2 sampling the grid is 16 pixels wide: 237 moves down to 224 and the width grows
        // by 13 to 1538. With 1x1 it is 8 wide: 237 moves to 232 and the width grows by 5 to 1530.
        SCOPED_TRACE(c.sampling);
        const Bytes photo = test::cjpeg(2000, 800, c.sampling);
        const Bytes result = ImageTransformWorker::ApplyTransform(photo, ImageTransform::createCropAuto(0),
                                                                  PublicationType::FeedPhoto);
        EXPECT_EQ(std::make_pair(c.width, 800), size(result));
        // jpegtran gets the rectangle before the move to the grid and makes the same move itself,
        // so the bytes can be compared whole.
        EXPECT_TRUE(result == test::jpegtran(photo, "-copy none -trim -crop 1525x800+237+0"));
    }
}

TEST(ApplyTransform, ThreePassesMatchJpegtran)
{
    // EXIF 6, automatic crop, then the editor's rotation by 90.
    const Bytes plain = test::cjpeg(1001, 777, "-sample 2x2");
    const Bytes photo = test::exiftool(plain, "-Orientation=6");
    const Bytes result = ImageTransformWorker::ApplyTransform(photo, ImageTransform::createCropAuto(90),
                                                              PublicationType::FeedPhoto);
    // Upright: 768 x 1001 (the partial iMCU trimmed), r = 1.303: crop height
    // trunc(768 x 1.262) - 16 = 953 at y (1001 - 953) / 2 = 24.
    const Bytes upright = test::jpegtran(plain, "-copy none -trim -rotate 90");
    EXPECT_EQ(std::make_pair(768, 1001), size(upright));
    const Bytes cropped = test::jpegtran(upright, "-copy none -trim -crop 768x953+0+24");
    EXPECT_TRUE(result == test::jpegtran(cropped, "-copy none -trim -rotate 90"));
    // The crop's top moves from 24 down to 16 on the grid, which makes it 953 + 8 = 961 high. The
    // last rotation turns that height into the width and trims it to 960, the nearest multiple of
    // 16 below.
    EXPECT_EQ(std::make_pair(960, 768), size(result));
}

TEST(ApplyTransform, EdgeCases)
{
    const Bytes square = greyPhoto(1080, 1080);
    // 0xE1 is the APP1 marker, the segment in which JPEG files carry EXIF data.
    const Bytes oriented = test::insertSegment(square, 0xE1, test::exifPayload(8, false));
    // The crop of 1000x700 at 90 first shrinks to 840x700, since (840 + 32) / 700 fits under
    // 1.262. Rotated, it is 700 wide and trimmed to 688, a multiple of 16. The photo is turned
    // upright by its EXIF orientation even where the transform is null or empty.
    struct Case
    {
        const char* name;
        Bytes photo;
        boost::shared_ptr<ImageTransform> transform;
        std::pair<int, int> size; // 0 x 0: refused
    };
    // Orientation 8 turns the photo by 270 degrees: the partial iMCU row
    // (1080 is not a multiple of 16) is trimmed.
    const Case cases[] = {
        {"square, automatic", oriented, ImageTransform::createCropAuto(0), {1080, 1072}},
        {"null transform", oriented, boost::shared_ptr<ImageTransform>(), {1080, 1072}},
        {"empty transform", oriented, ImageTransform::createEmpty(), {1080, 1072}},
        {"square without EXIF", square, ImageTransform::createCropAuto(0), {1080, 1080}},
        {"manual crop with rotation",
         greyPhoto(1500, 1000),
         ImageTransform::createCrop(90, 1000, 1500, 0, 0),
         {0, 0}}, // 1500 high does not fit the photo
        {"manual crop inside",
         greyPhoto(1500, 1000),
         ImageTransform::createCrop(90, 1000, 700, 16, 32),
         {688, 840}},
        {"not a JPEG", Bytes{'n', 'o', 'p', 'e'}, ImageTransform::createCropAuto(0), {0, 0}},
        {"empty bytes", Bytes(), boost::shared_ptr<ImageTransform>(), {0, 0}},
        {"zero-width crop", square, ImageTransform::createCrop(0, 0, 100, 0, 0), {0, 0}},
        {"offset at the edge", square, ImageTransform::createCrop(0, 100, 100, 1080, 0), {0, 0}},
        {"crop past the edge", square, ImageTransform::createCrop(0, 100, 100, 1000, 0), {0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Bytes result =
            ImageTransformWorker::ApplyTransform(c.photo, c.transform, PublicationType::FeedPhoto);
        // A refused photo has no header to read a size from, so the checks below are skipped for
        // it.
        if (c.size.first == 0)
        {
            EXPECT_TRUE(result.empty());
            continue;
        }
        ASSERT_FALSE(result.empty());
        EXPECT_EQ(c.size, size(result));
        // The orientation has already been applied to the pixels; if the EXIF segment stayed, a
        // viewer would turn the photo a second time.
        const std::vector<int> markers = test::markers(result);
        EXPECT_EQ(0, std::count(markers.begin(), markers.end(), 0xE1)); // no EXIF left
    }
}

// Whatever the photo, crop and rotation: never larger than the photo, and
// refusals are empty.
TEST(ApplyTransform, NeverLargerThanThePhoto)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> side(1, 260);
    const int rotations[] = {0, 90, 180, 270};
    // Rotations go by i % 4 and the automatic crop by i % 3, so within twelve rounds each rotation
    // meets both kinds of crop.
    for (int i = 0; i < 150; ++i)
    {
        const int width = side(random);
        const int height = side(random);
        const Bytes photo = greyPhoto(width, height);
        const int rotation = rotations[i % 4];
        boost::shared_ptr<ImageTransform> transform;
        if (i % 3 == 0)
            transform = ImageTransform::createCropAuto(rotation);
        else
        {
            // Sides up to 300 and offsets up to 150 against photos of at most 260 make many crops
            // reach past the photo, and sides of zero can come up too.
            std::uniform_int_distribution<int> any(0, 300);
            transform = ImageTransform::createCrop(rotation, any(random), any(random), any(random) / 2,
                                                   any(random) / 2);
        }
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " rotation " +
                     std::to_string(rotation) +
                     (transform->cropAuto() ? " auto"
                                            : " crop " + std::to_string(transform->cropWidth()) + "x" +
                                                  std::to_string(transform->cropHeight())));
        const Bytes result =
            ImageTransformWorker::ApplyTransform(photo, transform, PublicationType::FeedPhoto);
        // A refusal is an allowed outcome for any of these inputs; the limits below concern only
        // photos that come out.
        if (result.empty())
            continue;
        const auto got = size(result);
        // The grey photos carry no orientation, so the requested rotation alone decides whether
        // the sides are exchanged.
        const bool swapped = rotation == 90 || rotation == 270;
        EXPECT_LE(got.first, swapped ? height : width);
        EXPECT_LE(got.second, swapped ? width : height);
        EXPECT_GT(got.first, 0);
        EXPECT_GT(got.second, 0);
    }
}

TEST(AutoTransform, ExplicitNumbersOfTheAutomaticCrop)
{
    // The result is a manual crop: cropAuto() is false and the numbers are those the automatic
    // rule gives for 2000x800.
    const boost::shared_ptr<ImageTransform> wide = ImageTransformWorker::AutoTransform(greyPhoto(2000, 800));
    EXPECT_TRUE(wide->cropEnabled());
    EXPECT_FALSE(wide->cropAuto());
    EXPECT_EQ("237,0 1525x800", describe(Rect{wide->cropXOffset(), wide->cropYOffset(), wide->cropWidth(),
                                              wide->cropHeight()}));
    EXPECT_EQ(0, wide->rotation());

    // Orientation 6 makes the wide photo tall before the rule looks at it.
    const std::string path = test::tempPath(".jpg");
    test::writeFile(path, test::insertSegment(greyPhoto(2000, 800), 0xE1, test::exifPayload(6, true)));
    const boost::shared_ptr<ImageTransform> tall = ImageTransformHelper::AutoTransform(path);
    // Upright the photo is 800x2000, so the height becomes trunc(800 x 1.262) - 16 = 993 and y is
    // (2000 - 993) / 2 = 503, rounded down.
    EXPECT_EQ("0,503 800x993", describe(Rect{tall->cropXOffset(), tall->cropYOffset(), tall->cropWidth(),
                                             tall->cropHeight()}));

    // A photo within the bounds still gives a transform object, one with cropping switched off, so
    // the caller has to ask cropEnabled() before using its numbers.
    EXPECT_FALSE(ImageTransformWorker::AutoTransform(greyPhoto(1080, 1080))->cropEnabled());
    EXPECT_THROW(ImageTransformHelper::AutoTransform(test::tempPath(".missing")), errors::error);
    // Bytes that are no JPEG throw here, where ApplyTransform() answers them with an empty result.
    EXPECT_THROW(ImageTransformWorker::AutoTransform(Bytes{1, 2, 3}), errors::error);
}

} // namespace
} // namespace instagramcommunity
} // namespace velquor
