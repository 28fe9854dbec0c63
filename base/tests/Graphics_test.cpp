/*
 * Checks the Base::Graphics helpers for image file names, JPEG and PNG signatures, tinting and
 * pixmap loading. The name and signature tests walk tables of literal cases and trace each row, so
 * that a failure says which one it was. The tinting tests draw their input with disc() and read
 * single pixels back from the result. QPixmap needs a running QGuiApplication, so these tests
 * depend on one being set up before they start.
 */
#include "Base/Graphics.h"

#include <vector>

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

using Bytes = std::vector<unsigned char>;

TEST(GraphicsTest, DeviceDependentResourceInsertsTheHighDensitySuffixAboveScaleOne)
{
    // The suffix goes in front of every .png and .gif in the name, whatever its case, and the
    // extension comes out in lower case. A scale of 1.5 gives @2x just as 2.0 does, while a .jpg
    // or a scale of 1.0 or less leaves the name alone.
    const struct
    {
        const char* name;
        double scale;
        const char* expected;
    } cases[] = {
        {":/images/close.png", 2.0, ":/images/close@2x.png"},
        {":/images/CLOSE.PNG", 2.0, ":/images/CLOSE@2x.png"},
        {"spinner.gif", 1.5, "spinner@2x.gif"},
        {"a.png.gif", 2.0, "a@2x.png@2x.gif"},
        {"photo.jpg", 2.0, "photo.jpg"},
        {"close.png", 1.0, "close.png"},
        {"close.png", 0.5, "close.png"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.scale));
        EXPECT_EQ(Base::Graphics::deviceDependentResource(QString::fromUtf8(c.name), c.scale),
                  QString::fromUtf8(c.expected));
    }
}

TEST(GraphicsTest, RecognisesJpegAndPngByTheirFirstBytes)
{
    const Bytes png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    Bytes pngAndOne = png;
    pngAndOne.push_back(0x00);
    Bytes brokenPng = pngAndOne;
    // Changes 0x47 to 0x48 but keeps the length of nine, so that only the content can cause the
    // refusal.
    brokenPng[3] = 0x48;

    // A JPEG is FF D8 FF, then 0x01 or a marker from 0xC0 up but not 0xFF, and then at least one
    // byte more: the four-byte row is refused although its marker is good. PNG follows the same
    // rule, as eight signature bytes alone are refused and nine are accepted.
    const struct
    {
        const char* name;
        Bytes data;
        bool jpeg;
        bool png;
    } cases[] = {
        {"empty", {}, false, false},
        {"JFIF", {0xFF, 0xD8, 0xFF, 0xE0, 0x00}, true, false},
        {"EXIF", {0xFF, 0xD8, 0xFF, 0xE1, 0x00}, true, false},
        {"quantisation table first", {0xFF, 0xD8, 0xFF, 0xDB, 0x00}, true, false},
        {"0x01", {0xFF, 0xD8, 0xFF, 0x01, 0x00}, true, false},
        {"lowest marker", {0xFF, 0xD8, 0xFF, 0xC0, 0x00}, true, false},
        {"fill byte is no marker", {0xFF, 0xD8, 0xFF, 0xFF, 0x00}, false, false},
        {"no marker", {0xFF, 0xD8, 0xFF, 0x00, 0x00}, false, false},
        {"below the marker range", {0xFF, 0xD8, 0xFF, 0xBF, 0x00}, false, false},
        {"four bytes", {0xFF, 0xD8, 0xFF, 0xE0}, false, false},
        {"no start of image", {0xFF, 0xD9, 0xFF, 0xE0, 0x00}, false, false},
        {"PNG signature alone", png, false, false},
        {"PNG signature and a byte", pngAndOne, false, true},
        {"PNG with a wrong byte", brokenPng, false, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Base::Graphics::isJpeg(c.data), c.jpeg);
        EXPECT_EQ(Base::Graphics::isPng(c.data), c.png);
    }
}

// A red disc on a transparent square, with a half-transparent corner pixel.
QPixmap disc(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it has to be cleared before the disc is drawn.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::red);
    // For size 16 the disc fills the box from 4 to 12, so that (8, 8) is inside it and (15, 15)
    // stays transparent.
    painter.drawEllipse(QRectF(size / 4.0, size / 4.0, size / 2.0, size / 2.0));
    painter.end();
    // Sets the pixel outright; painting it would blend with what is there.
    image.setPixelColor(0, 0, QColor(255, 0, 0, 128));
    return QPixmap::fromImage(image);
}

TEST(GraphicsTest, ColorOverlayRecolorsAndKeepsTransparency)
{
    const QPixmap original = disc(16);
    const QImage tinted = Base::Graphics::colorOverlay(original, QColor(0, 0, 255)).toImage();
    ASSERT_EQ(tinted.size(), QSize(16, 16));
    EXPECT_EQ(tinted.pixelColor(8, 8), QColor(0, 0, 255));
    EXPECT_EQ(tinted.pixelColor(15, 15).alpha(), 0);
    // Opacity may be off by one through rounding, but the blue must come back full: the tint
    // replaces the colour and keeps the pixel's alpha.
    EXPECT_NEAR(tinted.pixelColor(0, 0).alpha(), 128, 1);
    EXPECT_EQ(tinted.pixelColor(0, 0).blue(), 255);
    // The source stays as it was.
    EXPECT_EQ(original.toImage().pixelColor(8, 8), QColor(Qt::red));

    // A half-transparent colour halves the opacity.
    const QImage faint = Base::Graphics::colorOverlay(original, QColor(0, 0, 255, 128)).toImage();
    EXPECT_NEAR(faint.pixelColor(8, 8).alpha(), 128, 1);

    EXPECT_TRUE(Base::Graphics::colorOverlay(QPixmap(), Qt::blue).isNull());
}

TEST(GraphicsTest, ColorOverlayOfAnIconTintsEveryNormalOffSize)
{
    QIcon icon;
    icon.addPixmap(disc(16), QIcon::Normal, QIcon::Off);
    icon.addPixmap(disc(32), QIcon::Normal, QIcon::Off);
    // Differs in mode, state and size, so that it would show up below if it were carried over.
    icon.addPixmap(disc(64), QIcon::Active, QIcon::On);

    const QIcon tinted = Base::Graphics::colorOverlay(icon, QColor(0, 128, 0));
    EXPECT_EQ(tinted.availableSizes(QIcon::Normal, QIcon::Off), (QList<QSize>{QSize(16, 16), QSize(32, 32)}));
    EXPECT_TRUE(tinted.availableSizes(QIcon::Active, QIcon::On).isEmpty());
    const QImage big = tinted.pixmap(QSize(32, 32)).toImage();
    EXPECT_EQ(big.pixelColor(16, 16), QColor(0, 128, 0));
    EXPECT_EQ(big.pixelColor(31, 31).alpha(), 0);

    EXPECT_TRUE(Base::Graphics::colorOverlay(QIcon(), Qt::red).availableSizes().isEmpty());
}

TEST(GraphicsTest, DeviceDependentPixmapTakesThePlainImageAtRatioOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage plain(10, 6, QImage::Format_ARGB32);
    plain.fill(Qt::green);
    ASSERT_TRUE(plain.save(dir.filePath("mark.png")));
    // The twin differs in size and colour, so that taking it by mistake would fail both checks on
    // the pixmap.
    QImage dense(20, 12, QImage::Format_ARGB32);
    dense.fill(Qt::blue);
    ASSERT_TRUE(dense.save(dir.filePath("mark@2x.png")));

    // The test sets no ratio itself and relies on running where the device pixel ratio is 1.
    const QPixmap pixmap = Base::Graphics::deviceDependentPixmap(dir.filePath("mark.png"));
    ASSERT_EQ(pixmap.size(), QSize(10, 6));
    EXPECT_EQ(pixmap.toImage().pixelColor(5, 3), QColor(Qt::green));
    EXPECT_TRUE(Base::Graphics::deviceDependentPixmap(dir.filePath("missing.png")).isNull());
}

} // namespace
