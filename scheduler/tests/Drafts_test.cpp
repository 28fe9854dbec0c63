// Photo drafts, the post editor and the story editor on photos made at test
// time: formats and limits, the caption rules, and the story's parts checked
// step by step against a small model of them.
#include <random>

#include <malloc.h>
#include <sys/stat.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <boost/make_shared.hpp>

#include <velquor/instagramcommunity/records/Place.h>
#include <velquor/instagramcommunity/scheduling/ImageTransform.h>
#include <velquor/testkit/PeakResident.h>

#include <Base/NotifyList.h>
#include <Base/NotifyListModel.h>
#include <Base/Qml/ImageProvider.h>

#include "../../base/tests/LargePng.h"
#include "EditorFixtures.h"
#include "Scheduler/ViewModel/AddPostViewModel.h"
#include "Scheduler/ViewModel/AddStoryViewModel.h"
#include "Scheduler/ViewModel/PhotoDraftViewModel.h"
#include "TestSupport.h"
#include "ViewModel/PhotoCodec.h"

using ViewModel::AddPostViewModel;
using ViewModel::AddStoryViewModel;
using ViewModel::PhotoDraftViewModel;
namespace ic = velquor::instagramcommunity;

// Present only in sanitized builds.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace
{

// Tests that ask containsPixmap() keep the pointer they get here; the others hand it straight to
// the draft or editor.
QSharedPointer<Base::Qml::ImageProvider> newProvider()
{
    return QSharedPointer<Base::Qml::ImageProvider>::create(Qt::KeepAspectRatio);
}

// A file of exactly `size` bytes that decodes: a JPEG followed by padding,
// which decoders ignore after the end marker.
bool writePaddedJpeg(const QString& path, qint64 size)
{
    // The real JPEG goes first and the length is set afterwards, so the file stays decodable at
    // whatever size the test asks for.
    QByteArray bytes = SchedulerTest::jpegBytes(SchedulerTest::twoColourImage(64, 64));
    if (!SchedulerTest::writeBytes(path, bytes))
        return false;
    // ReadWrite keeps the bytes just written, where WriteOnly alone would truncate them. resize()
    // then extends the file with zeros up to the size asked for, so size must not be below the
    // JPEG's own length.
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.resize(size);
}

// The format is named, so bytes in another format are not quietly accepted. Bytes that do not
// decode give a null image of size 0 x 0, which the callers' size or colour checks then catch.
QImage decoded(const std::vector<unsigned char>& bytes)
{
    return QImage::fromData(bytes.data(), static_cast<int>(bytes.size()), "JPG");
}

// Gradients with grain and a few hard edges: what a photo gives a JPEG
// coder to do.
QImage photoLike(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, QImage::Format_RGB32);
    // The fixed seed repeats the same grain on each call, so two pictures of one size are
    // identical.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> grain(0, 40);
    for (int y = 0; y < height; ++y)
    {
        // The mask keeps red and green within a byte by wrapping, which makes some of the hard
        // edges: at x = 332 of 333 the ramp is 254, and with grain 40 the sum 294 becomes 38. Blue
        // needs no mask, as 200 + 40 stays below 256.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb((x * 255 / width + grain(random)) & 255, (y * 255 / height + grain(random)) & 255,
                           ((x / 37 + y / 23) % 2) * 200 + grain(random));
    }
    // The picture is painted as RGB32, because the loop writes QRgb values, and converted last.
    // Grayscale8 gives the one-channel photo that sameAsQt needs.
    return image.convertToFormat(format);
}

// Quality stays fixed at 92 while the two flags choose how the same picture is coded: progressive
// scans, or Huffman tables computed for it. SchedulerTest::jpegBytes() is a separate helper, which
// offers no such choice here.
QByteArray jpegBytes(const QImage& image, bool progressive, bool optimized)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setQuality(92);
    writer.setProgressiveScanWrite(progressive);
    writer.setOptimizedWrite(optimized);
    writer.write(image);
    return bytes;
}

// The pixel loops read a scan line as QRgb, four bytes a pixel. A grey image has one byte a pixel
// and would be read past its end without this conversion.
QImage rgb32(const QImage& image)
{
    return image.convertToFormat(QImage::Format_RGB32);
}

// The largest distance of one colour channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b)
{
    // The loops run over the first picture's size, so the second must be at least as large. An
    // empty first picture gives 0, the same as a perfect match, which is why callers compare the
    // sizes first.
    const QImage left = rgb32(a), right = rgb32(b);
    int largest = 0;
    for (int y = 0; y < left.height(); ++y)
    {
        const auto* l = reinterpret_cast<const QRgb*>(left.scanLine(y));
        const auto* r = reinterpret_cast<const QRgb*>(right.scanLine(y));
        for (int x = 0; x < left.width(); ++x)
            largest = std::max({largest, std::abs(qRed(l[x]) - qRed(r[x])),
                                std::abs(qGreen(l[x]) - qGreen(r[x])), std::abs(qBlue(l[x]) - qBlue(r[x]))});
    }
    return largest;
}

// Until every load that was started has handed its result over (taken or
// dropped); false on the time-out.
bool allLoadsDelivered()
{
    // An idle pool means the workers are done, but their results may still wait in this thread's
    // event queue. Sending the posted events hands them over now, so a check made afterwards
    // cannot be overtaken by a late result.
    if (!QThreadPool::globalInstance()->waitForDone(SchedulerTest::kTimeout))
        return false;
    QCoreApplication::sendPostedEvents();
    return true;
}

// Bytes the process holds allocated: the sanitizer's own count where one
// runs, else malloc's.
std::size_t allocatedBytes()
{
    // The symbol is declared weak, so its address is null when no sanitizer is linked in; testing
    // the address decides whether it may be called.
    if (__sanitizer_get_current_allocated_bytes)
        return __sanitizer_get_current_allocated_bytes();
    const struct mallinfo2 heap = mallinfo2();
    // uordblks counts the bytes in use inside malloc's arenas, hblkhd those in blocks mapped on
    // their own. Large picture buffers usually fall in the second group and would be missed by the
    // first figure alone.
    return heap.uordblks + heap.hblkhd;
}

// Colours survive JPEG within this distance.
bool near(QRgb actual, QColor expected)
{
    // The bound is exclusive and holds for each channel: 232 passes for an expected 255, 231 does
    // not. Alpha is not looked at.
    return std::abs(qRed(actual) - expected.red()) < 24 && std::abs(qGreen(actual) - expected.green()) < 24 &&
           std::abs(qBlue(actual) - expected.blue()) < 24;
}

} // namespace

// The draft's own setImage() returns once the file is accepted or refused, with the load still to
// come. SchedulerTest::setImage() also waits for the result, so the checks after it see the
// finished photo. Tests about the time in between call the member directly.
class PhotoDraftTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SchedulerTest::Home> home_;
    // One folder serves all tests of the class, so files of earlier tests and rows are still
    // there. Each test writes the files it needs again under the same names.
    QTemporaryDir files_;

    QString file(const QString& name) const { return files_.filePath(name); }

private slots:
    // Qt Test runs init() and cleanup() around each data row as well as each test, so a row never
    // sees the Home of the row before it.
    void init() { home_ = std::make_unique<SchedulerTest::Home>(); }
    void cleanup() { home_.reset(); }

    void formats_data()
    {
        // The format column names the encoder, not the suffix: photo.tif is written as tiff and
        // photo.PNG as png, so the suffix and its case are what vary while the contents stay
        // valid.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("format");
        QTest::newRow("jpeg") << "photo.jpg" << QByteArray("jpg");
        QTest::newRow("jpeg long suffix") << "photo.jpeg" << QByteArray("jpg");
        QTest::newRow("png") << "photo.png" << QByteArray("png");
        QTest::newRow("upper-case suffix") << "photo.PNG" << QByteArray("png");
        QTest::newRow("tiff") << "photo.tiff" << QByteArray("tiff");
        QTest::newRow("tif") << "photo.tif" << QByteArray("tiff");
        QTest::newRow("webp") << "photo.webp" << QByteArray("webp");
        QTest::newRow("bmp") << "photo.bmp" << QByteArray("bmp");
    }

    // Every accepted format decodes to the same picture and goes to the
    // engine as JPEG bytes with the automatic crop.
    void formats()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, format);
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(300, 300), file(name), format));
        const auto provider = newProvider();
        PhotoDraftViewModel draft(ic::PostType::FeedPhoto, provider);
        // The spy is set before the load, and one load must announce exactly one change.
        QSignalSpy changed(&draft, &PhotoDraftViewModel::imageChanged);
        QVERIFY(SchedulerTest::setImage(draft, file(name)));
        QCOMPARE(draft.error(), PhotoDraftViewModel::NoError);
        QVERIFY(draft.isReady());
        QCOMPARE(changed.count(), 1);
        // The address ends in the draft's id, the same key under which the provider holds the
        // picture. If the two differed, a view would ask for a picture that is not there.
        QCOMPARE(draft.imagePath(), "image://photoDraftProvider/" + draft.id());
        QVERIFY(provider->containsPixmap(draft.id()));
        // A newly chosen photo travels as bytes with an empty path. A stored part does the
        // reverse, as storedPublication checks.
        const auto publication = draft.sdkPublication();
        QVERIFY(publication.data);
        QVERIFY(publication.path.empty());
        QVERIFY(publication.transform && publication.transform->cropAuto());
        const QImage sent = decoded(*publication.data);
        QCOMPARE(sent.size(), QSize(300, 300));
        // Columns 50 and 250 of 300 lie well away from the middle, where JPEG smears the two
        // colours into each other.
        QVERIFY(near(sent.pixel(50, 150), Qt::red));
        QVERIFY(near(sent.pixel(250, 150), Qt::blue));
    }

    void svg()
    {
        QVERIFY(SchedulerTest::writeBytes(file("photo.svg"),
                                          "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='200'>"
                                          "<rect width='200' height='200' fill='#00ff00'/></svg>"));
        PhotoDraftViewModel draft(ic::PostType::FeedPhoto, newProvider());
        QVERIFY(SchedulerTest::setImage(draft, file("photo.svg")));
        // The size comes from the drawing's own width and height, since a vector picture has no
        // pixels to count.
        QCOMPARE(draft.image().size(), QSize(200, 200));
        QVERIFY(PhotoDraftViewModel::imageFilesFilter().contains("*.svg"));
    }

    void filterListsAcceptedSuffixes()
    {
        // The filter is one string of patterns separated by single spaces. The count of 8 makes a
        // suffix added to the filter fail here until it is named in the list above it.
        const QStringList patterns = PhotoDraftViewModel::imageFilesFilter().split(' ');
        for (const char* suffix : {"jpg", "jpeg", "png", "tiff", "bmp", "webp", "tif", "svg"})
            QVERIFY2(patterns.contains(QStringLiteral("*.") + suffix), suffix);
        QCOMPARE(patterns.size(), 8);
    }

    // The transparent half turns white, the half-transparent red pink; the
    // engine never sees black where the photo was clear.
    void transparencyFlattenedOnWhite()
    {
        QImage image(100, 100, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // The painter is a temporary and ends with this statement, so it has let go of the image
        // before the file is written. Painted over full transparency, the red keeps its alpha of
        // 128.
        QPainter(&image).fillRect(50, 0, 50, 100, QColor(255, 0, 0, 128));
        QVERIFY(SchedulerTest::writeImage(image, file("alpha.png")));
        PhotoDraftViewModel draft(ic::PostType::FeedPhoto, newProvider());
        QVERIFY(SchedulerTest::setImage(draft, file("alpha.png")));
        QCOMPARE(QColor(draft.image().pixel(10, 10)), QColor(Qt::white));
        // Red at alpha 128 over white: green and blue become 255 * (255 - 128) / 255 = 127, while
        // red stays 255.
        QVERIFY(near(draft.image().pixel(80, 10), QColor(255, 127, 127)));
        // The bytes for the engine are checked apart from the picture shown, because JPEG has no
        // alpha and the clear half must already be white when it is encoded. The comparison is
        // loose here, as JPEG shifts colours slightly.
        const QImage sent = decoded(*draft.sdkPublication().data);
        QVERIFY(near(sent.pixel(10, 10), Qt::white));
    }

    void aspectByPostType_data()
    {
        QTest::addColumn<int>("postType");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("error");
        // The enums go into the table as plain ints, so its columns need no registered meta type;
        // the test casts them back.
        const int post = int(ic::PostType::FeedPhoto), story = int(ic::PostType::Story);
        QTest::newRow("tall post") << post << 1000 << 2000 << int(PhotoDraftViewModel::UnsupportedAspect);
        QTest::newRow("tall story") << story << 1000 << 2000 << int(PhotoDraftViewModel::NoError);
        QTest::newRow("flat post") << post << 2000 << 1000 << int(PhotoDraftViewModel::UnsupportedAspect);
        QTest::newRow("flat story") << story << 2000 << 1000 << int(PhotoDraftViewModel::NoError);
        QTest::newRow("square post") << post << 1000 << 1000 << int(PhotoDraftViewModel::NoError);
    }

    // An odd ratio is taken (the crop brings it into range) but named.
    void aspectByPostType()
    {
        QFETCH(int, postType);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, error);
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(width, height), file("ratio.jpg")));
        PhotoDraftViewModel draft(ic::PostType(postType), newProvider());
        QVERIFY(SchedulerTest::setImage(draft, file("ratio.jpg")));
        QCOMPARE(int(draft.error()), error);
        // UnsupportedAspect is a remark rather than a refusal: the draft holds the photo and is
        // ready although error() is set. Code that treats each error as an absent photo would be
        // wrong here.
        QVERIFY(draft.isReady());
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("error");
        // Refused by its name and size, before any loading.
        QTest::addColumn<bool>("atOnce");
        // One byte over the limit; sizeLimitIsInclusive takes the same kind of file at exactly
        // 20000000.
        QTest::newRow("20000001 bytes") << "big.jpg" << int(PhotoDraftViewModel::BigFile) << true;
        // This file breaks two rules, the format and the 20000000 bytes. The expected error fixes
        // the order in which they are tested.
        QTest::newRow("21 MB gif, format first")
            << "photo.gif" << int(PhotoDraftViewModel::UnsupportedFormat) << true;
        QTest::newRow("missing file") << "missing.jpg" << int(PhotoDraftViewModel::InvalidFile) << true;
        // Opening a FIFO for reading normally blocks until a writer appears, so it has to be
        // recognised before it is opened.
        QTest::newRow("FIFO") << "fifo.jpg" << int(PhotoDraftViewModel::NotAFile) << true;
        QTest::newRow("folder") << "folder.jpg" << int(PhotoDraftViewModel::NotAFile) << true;
        // From here on the name and the size are acceptable and the fault lies in the contents, so
        // setImage() says yes at first and the error arrives with the end of the load.
        QTest::newRow("truncated JPEG") << "cut.jpg" << int(PhotoDraftViewModel::InvalidFile) << false;
        QTest::newRow("not an image") << "text.png" << int(PhotoDraftViewModel::InvalidFile) << false;
        QTest::newRow("30000 x 30000 PNG header")
            << "huge.png" << int(PhotoDraftViewModel::InvalidFile) << false;
    }

    // A refused photo names its reason and leaves the previous picture in
    // place.
    void refusals()
    {
        QFETCH(QString, name);
        QFETCH(int, error);
        QFETCH(bool, atOnce);
        QVERIFY(writePaddedJpeg(file("big.jpg"), 20000001));
        QVERIFY(writePaddedJpeg(file("photo.gif"), 21000000));
        const QByteArray jpeg = SchedulerTest::jpegBytes(SchedulerTest::twoColourImage(400, 400));
        // 120 bytes keep the JPEG signature but not the picture, so the file starts like a photo
        // and fails later in decoding.
        QVERIFY(SchedulerTest::writeBytes(file("cut.jpg"), jpeg.left(120)));
        QVERIFY(SchedulerTest::writeBytes(file("text.png"), "not a picture"));
        // The folder outlives the row, and mkfifo() fails on a name that exists, so the FIFO is
        // made once and found again by the later rows.
        QVERIFY(QFileInfo::exists(file("fifo.jpg")) ||
                ::mkfifo(QFile::encodeName(file("fifo.jpg")), 0600) == 0);
        QVERIFY(QDir().mkpath(file("folder.jpg")));
        QVERIFY(SchedulerTest::writeBytes(file("huge.png"), SchedulerTest::pngHeaderOnly(30000, 30000)));
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(100, 100, Qt::green, Qt::green),
                                          file("before.png")));

        PhotoDraftViewModel draft(ic::PostType::FeedPhoto, newProvider());
        // The draft starts with a 100 x 100 photo, and the spies are made after it has loaded, so
        // they record what the refused file causes and nothing earlier.
        QVERIFY(SchedulerTest::setImage(draft, file("before.png")));
        QSignalSpy changed(&draft, &PhotoDraftViewModel::imageChanged);
        QSignalSpy errorChanged(&draft, &PhotoDraftViewModel::errorChanged);
        // The return value tells the two kinds of refusal apart: false when the name, type or size
        // settles it at once, true when a load was started that will fail.
        QCOMPARE(draft.setImage(file(name)), !atOnce);
        QVERIFY(SchedulerTest::waitLoaded(draft));
        QCOMPARE(int(draft.error()), error);
        QVERIFY(errorChanged.count() >= 1);
        // No change is announced and the old size is still there: the picture is not dropped when
        // a new file is tried, nor when its load fails.
        QCOMPARE(changed.count(), 0);
        QVERIFY(draft.isReady());
        QCOMPARE(draft.image().size(), QSize(100, 100));
    }

    // PNGs of 9,999 x 9,999 pixels and a few hundred KB, one two-colour and
    // one true-colour, would be 400 MB decoded: each is refused from its
    // header, in words that say how large a photo may be, and the peak
    // memory grows by far less than one decoded picture.
    void hugePngIsRefusedFromItsHeader_data()
    {
        QTest::addColumn<bool>("trueColour");
        QTest::newRow("two-colour") << false;
        QTest::newRow("true-colour") << true;
    }
    void hugePngIsRefusedFromItsHeader()
    {
        QFETCH(bool, trueColour);
        if (trueColour)
            QVERIFY(Base::test::writeLargePng(file("huge.png").toStdString(), 9999, 9999));
        else
        {
            // One bit a pixel keeps the test's own picture small: a row takes 1252 bytes with
            // padding, about 12.5 MB in all, against 400 MB at four bytes a pixel.
            QImage huge(9999, 9999, QImage::Format_Mono);
            huge.fill(1);
            QVERIFY(QImageWriter(file("huge.png"), "png").write(huge));
        }
        // Well below the 20000000 bytes allowed, so the number of pixels and not the size of the
        // file must be what refuses it.
        QVERIFY(QFileInfo(file("huge.png")).size() < 1000000);
        // Made after the file is written, so the memory used to build the picture is not mixed up
        // with what the draft uses.
        const velquor::testkit::PeakResident memory;
        PhotoDraftViewModel draft(ic::PostType::FeedPhoto, newProvider());
        QVERIFY(!SchedulerTest::setImage(draft, file("huge.png")));
        // 9999 * 9999 is 99,980,001 pixels, about four times the 25 megapixels reported by the
        // draft.
        QCOMPARE(draft.error(), PhotoDraftViewModel::TooLarge);
        QCOMPARE(draft.maxDecodedMegapixels(), 25);
        QVERIFY(!draft.isReady());
        // The bound is 314,572,800 bytes, while one decoded picture would take 9999 * 9999 * 4 =
        // 399,920,004. A full decode would therefore break it even if it were freed again, since
        // the peak is measured.
        QVERIFY2(memory.growth() < 300L << 20, qPrintable(QString::number(memory.growth())));
    }

    void sizeLimitIsInclusive()
    {
        // The counterpart of the 20000001-byte row in refusals: together they pin the limit to the
        // byte.
        QVERIFY(writePaddedJpeg(file("exact.jpg"), 20000000));
        PhotoDraftViewModel draft(ic::PostType::FeedPhoto, newProvider());
        QVERIFY(SchedulerTest::setImage(draft, file("exact.jpg")));
        QCOMPARE(draft.error(), PhotoDraftViewModel::NoError);
    }

    void pixelLimitSetting_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("png") << "small.png";
        QTest::newRow("jpeg") << "small.jpg";
    }

    // The pixel limit is read from the header and is a setting.
    void pixelLimitSetting()
    {
        QFETCH(QString, name);
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(200, 100), file(name)));
        // 200 * 100 = 20000 pixels, exactly the limit, which is still allowed. One less refuses
        // the same file.
        QSettings().setValue("Limits/maxPhotoPixels", 20000);
        PhotoDraftViewModel draft(ic::PostType::Story, newProvider());
        QVERIFY(SchedulerTest::setImage(draft, file(name)));
        // The setting changes while the draft exists, so the limit has to be read again for each
        // load; a value kept from construction would let the second attempt through.
        QSettings().setValue("Limits/maxPhotoPixels", 19999);
        QVERIFY(!SchedulerTest::setImage(draft, file(name)));
        QCOMPARE(draft.error(), PhotoDraftViewModel::InvalidFile);
    }

    // Orientation 6: the camera was turned clockwise; the left of the stored
    // picture is the top of the photo.
    void exifOrientationApplied()
    {
        QVERIFY(SchedulerTest::writeBytes(
            file("turned.jpg"),
            SchedulerTest::jpegWithOrientation(SchedulerTest::twoColourImage(200, 100), 6)));
        PhotoDraftViewModel draft(ic::PostType::Story, newProvider());
        QVERIFY(SchedulerTest::setImage(draft, file("turned.jpg")));
        // The stored 200 x 100 picture is shown as 100 x 200. Its red left side becomes the upper
        // half and its blue right side the lower, so rows 20 and 180 lie 80 rows from the middle
        // on either side.
        QCOMPARE(draft.image().size(), QSize(100, 200));
        QVERIFY(near(draft.image().pixel(50, 20), Qt::red));
        QVERIFY(near(draft.image().pixel(50, 180), Qt::blue));
    }

    void sameAsQt_data()
    {
        QTest::addColumn<QByteArray>("jpeg");
        // Whether the photo goes through row by row; the others are Qt's.
        QTest::addColumn<bool>("rowByRow");
        // Neither side is a multiple of 8 or 16: 333 = 20 * 16 + 13 and 211 = 13 * 16 + 3. The
        // JPEG blocks at the right and lower edges are therefore only partly picture, where a row
        // reader can easily go wrong.
        const QImage photo = photoLike(333, 211);
        QTest::newRow("baseline, odd size") << jpegBytes(photo, false, false) << true;
        QTest::newRow("progressive") << jpegBytes(photo, true, false) << true;
        QTest::newRow("optimised tables") << jpegBytes(photo, false, true) << true;
        QTest::newRow("EXIF orientation 1") << SchedulerTest::jpegWithOrientation(photo, 1) << true;
        // These orientations mirror or turn the photo, so its rows do not come out in the order in
        // which they are stored. The codec is expected to leave them alone.
        for (int orientation : {2, 3, 5, 6, 8})
            QTest::newRow(qPrintable(QStringLiteral("EXIF orientation %1").arg(orientation)))
                << SchedulerTest::jpegWithOrientation(photo, orientation) << false;
        QTest::newRow("grey") << jpegBytes(photoLike(201, 99, QImage::Format_Grayscale8), false, false)
                              << false;
        QTest::newRow("shown shrunk by 3") << jpegBytes(photoLike(2500, 1301), false, false) << true;
        // Half of the file still has its headers and the first part of the scan. Qt's reader
        // yields a picture from it, and the row-by-row path has to fill the missing part in the
        // same way.
        const QByteArray whole = jpegBytes(photo, false, false);
        QTest::newRow("scan cut short") << whole.left(whole.size() / 2) << true;
    }

    // A JPEG photo is decoded and encoded on libjpeg directly, and large ones
    // are shown from a smaller copy: the engine still gets what Qt's reader
    // and writer made of the file, and the picture shown is the photo.
    void sameAsQt()
    {
        QFETCH(QByteArray, jpeg);
        QFETCH(bool, rowByRow);
        const QString path = file("photo.jpg");
        QVERIFY(SchedulerTest::writeBytes(path, jpeg));
        ViewModel::PhotoCodec::Recoded recoded;
        // The codec is asked directly first. With the draft alone, a photo that wrongly fell back
        // to Qt would give the same pixels, and the test would pass without the row-by-row path
        // ever running.
        QCOMPARE(ViewModel::PhotoCodec::recode(path, PhotoDraftViewModel::kDefaultMaxPixels, recoded),
                 rowByRow ? ViewModel::PhotoCodec::Result::Done : ViewModel::PhotoCodec::Result::NotHandled);
        QImageReader reader(path);
        // QImageReader ignores the EXIF orientation unless told otherwise; without this the turned
        // rows would be compared with an unturned picture.
        reader.setAutoTransform(true);
        const QImage expected = reader.read();
        QVERIFY(!expected.isNull());

        PhotoDraftViewModel draft(ic::PostType::Story, newProvider());
        QVERIFY(SchedulerTest::setImage(draft, path));
        QCOMPARE(draft.error(), PhotoDraftViewModel::NoError);
        // imageSize() is the photo's full size, while image() may be a smaller copy; the two
        // differ as soon as the longer side passes 1200.
        QCOMPARE(draft.imageSize(), expected.size());
        const QImage sent = decoded(*draft.sdkPublication().data);
        // Qt's picture is encoded and decoded once more, so both sides have gone through the same
        // losses. The difference of 0 holds only while the draft and SchedulerTest::jpegBytes()
        // encode with the same settings.
        const QImage expectedSent = QImage::fromData(SchedulerTest::jpegBytes(expected), "JPG");
        QCOMPARE(sent.size(), expectedSent.size());
        QCOMPARE(largestDifference(sent, expectedSent), 0);

        // Rounded up, this is the smallest whole factor that brings the longer side to 1200 or
        // less. 333 gives 1532 / 1200 = 1, so the photo is shown as it is; 2500 gives 3699 / 1200
        // = 3.
        const int factor = (std::max(expected.width(), expected.height()) + 1199) / 1200;
        // Both sides round up too, so a rest narrower than a block still gets a pixel: 2500 x 1301
        // by 3 becomes 834 x 434.
        const QSize shown((expected.width() + factor - 1) / factor,
                          (expected.height() + factor - 1) / factor);
        QCOMPARE(draft.image().size(), shown);
        if (factor == 1)
        {
            QCOMPARE(largestDifference(draft.image(), expected), 0);
            return;
        }
        // Each whole block of the photo averaged, as Qt's smooth scaling does
        // over a whole number of blocks.
        const QSize blocks(expected.width() / factor, expected.height() / factor);
        // With factor 3 there are 833 x 433 whole blocks, which cover 2499 x 1299 pixels. The
        // column and two rows left over are cut off first, or the scaling would spread them over
        // all blocks. They go unchecked apart from the size.
        const QImage averaged = expected.copy(0, 0, blocks.width() * factor, blocks.height() * factor)
                                    .scaled(blocks, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // One step of difference is allowed, because the two averages may round differently.
        QVERIFY(largestDifference(draft.image().copy(QRect(QPoint(0, 0), blocks)), averaged) <= 1);
    }

    void replacementKeepsIdAndSaysSo()
    {
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(100, 100), file("a.png")));
        PhotoDraftViewModel draft(ic::PostType::FeedPhoto, newProvider());
        QSignalSpy changed(&draft, &PhotoDraftViewModel::imageChanged);
        QVERIFY(SchedulerTest::setImage(draft, file("a.png")));
        const QString path = draft.imagePath();
        QVERIFY(SchedulerTest::setImage(draft, file("a.png")));
        QCOMPARE(changed.count(), 2);
        // The signal's argument says whether a picture was there before: false for the first
        // photo, true for the second. As the address stays the same, a view cannot tell from it
        // that the picture is new.
        QCOMPARE(changed.at(0).at(0).toBool(), false);
        QCOMPARE(changed.at(1).at(0).toBool(), true);
        QCOMPARE(draft.imagePath(), path);
    }

    void clipboard()
    {
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(120, 100), file("clip.png")));
        PhotoDraftViewModel draft(ic::PostType::Story, newProvider());
        QClipboard* clipboard = QApplication::clipboard();

        // Text holds no picture, so the paste is refused and the draft stays empty.
        clipboard->setText("just text");
        QVERIFY(!draft.setFromClipboard());
        QVERIFY(!draft.isReady());

        clipboard->setImage(SchedulerTest::twoColourImage(80, 60));
        QVERIFY(SchedulerTest::taken(draft, [&] { return draft.setFromClipboard(); }));
        QCOMPARE(draft.image().size(), QSize(80, 60));

        // The clipboard takes ownership of the QMimeData, so it is created with new and not
        // deleted here; the same goes for the remote one.
        auto* local = new QMimeData;
        local->setUrls({QUrl::fromLocalFile(file("clip.png"))});
        clipboard->setMimeData(local);
        QVERIFY(SchedulerTest::taken(draft, [&] { return draft.setFromClipboard(); }));
        // Each source has a size of its own, 80 x 60, 120 x 100 and 40 x 30, so the size alone
        // shows which one was taken.
        QCOMPARE(draft.image().size(), QSize(120, 100));

        // A remote address with a picture beside it: the picture is taken,
        // the address never fetched.
        auto* remote = new QMimeData;
        remote->setUrls({QUrl("https://127.0.0.1:9/photo.jpg")});
        remote->setImageData(SchedulerTest::twoColourImage(40, 30));
        clipboard->setMimeData(remote);
        QVERIFY(SchedulerTest::taken(draft, [&] { return draft.setFromClipboard(); }));
        QCOMPARE(draft.image().size(), QSize(40, 30));
        // The clipboard belongs to the application, not to the draft, and a picture left in it
        // would reach the tests that follow.
        clipboard->clear();
    }

    void droppedUrls()
    {
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(100, 100), file("drop me.png")));
        PhotoDraftViewModel draft(ic::PostType::FeedPhoto, newProvider());
        // The remote address ends in the name of a file that does exist locally, so taking the
        // path without looking at the scheme would be caught. Both refusals leave the draft empty.
        QVERIFY(!draft.setImageUrl(QUrl("http://127.0.0.1:9/drop%20me.png")));
        QVERIFY(!draft.setImageUrl(QUrl("qrc:/image/posted.png")));
        QVERIFY(!draft.isReady());
        // The space in the name is part of the test: it is percent-encoded in written URLs and
        // must be a space again when the file is opened.
        QVERIFY(SchedulerTest::taken(
            draft, [&] { return draft.setImageUrl(QUrl::fromLocalFile(file("drop me.png"))); }));
    }

    // A part of a scheduled story is its stored file: sent by path, never
    // as bytes; a new photo replaces the path.
    void storedPublication()
    {
        const QString stored = file("stored photo.jpg");
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(100, 200), stored));
        // The engine's status against the one shown. Undefined is shown as NotPosted, while None
        // stays None, so a part in an unclear state does not look like one never sent.
        const struct
        {
            ic::PublicationStatus engine;
            int shown;
        } statuses[] = {
            {ic::PublicationStatus::Scheduled, Model::Publication::Scheduled},
            {ic::PublicationStatus::InProgress, Model::Publication::InProgress},
            {ic::PublicationStatus::Posted, Model::Publication::Posted},
            {ic::PublicationStatus::NotPosted, Model::Publication::NotPosted},
            {ic::PublicationStatus::Undefined, Model::Publication::NotPosted},
            {ic::PublicationStatus::None, Model::Publication::None},
        };
        for (const auto& status : statuses)
        {
            const auto publication =
                boost::make_shared<SchedulerTest::FakePublication>(stored.toStdString(), status.engine);
            PhotoDraftViewModel draft(ic::PostType::Story, publication, newProvider());
            QCOMPARE(draft.status(), status.shown);
            // Ready although no image was loaded: the stored file counts as the photo, and the
            // view reads it through the address of the file provider.
            QVERIFY(draft.isReady());
            QVERIFY(draft.image().isNull());
            QCOMPARE(draft.imagePath(), Base::Qml::PhotoFileProvider::urlOf(stored));
            const auto sent = draft.sdkPublication();
            QVERIFY(!sent.data);
            QCOMPARE(QString::fromStdString(sent.path), stored);
            QVERIFY(sent.transform->cropAuto());
        }
        const auto publication = boost::make_shared<SchedulerTest::FakePublication>(
            stored.toStdString(), ic::PublicationStatus::NotPosted);
        PhotoDraftViewModel draft(ic::PostType::Story, publication, newProvider());
        QSignalSpy changed(&draft, &PhotoDraftViewModel::imageChanged);
        // The very same file, but chosen anew: it now counts as a new photo. The stored path and
        // the status go, and the draft sends bytes from here on.
        QVERIFY(SchedulerTest::setImage(draft, stored));
        // true, because the stored photo counts as a picture being replaced even though it was
        // never loaded.
        QCOMPARE(changed.at(0).at(0).toBool(), true);
        QCOMPARE(draft.status(), int(Model::Publication::None));
        QVERIFY(draft.storedPath().isEmpty());
        QVERIFY(draft.sdkPublication().data);
    }

    void cropAndReset()
    {
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(300, 200), file("crop.png")));
        const auto provider = newProvider();
        PhotoDraftViewModel draft(ic::PostType::FeedPhoto, provider);
        QVERIFY(SchedulerTest::setImage(draft, file("crop.png")));
        // The order is rotation, x, y, width, height. The values all differ, so a mix-up of any
        // two shows in the comparisons below.
        draft.setTransform(90, 10, 20, 150, 160);
        const auto transform = draft.sdkPublication().transform;
        QVERIFY(transform->cropEnabled() && !transform->cropAuto());
        QCOMPARE(transform->rotation(), 90);
        QCOMPARE(transform->cropXOffset(), 10u);
        QCOMPARE(transform->cropYOffset(), 20u);
        QCOMPARE(transform->cropWidth(), 150u);
        QCOMPARE(transform->cropHeight(), 160u);

        QSignalSpy changed(&draft, &PhotoDraftViewModel::imageChanged);
        // Besides the photo, reset() takes the picture out of the provider and returns the crop to
        // automatic, so the crop of one photo does not carry over to the next.
        draft.reset();
        QCOMPARE(changed.count(), 1);
        QVERIFY(!draft.isReady());
        QVERIFY(!provider->containsPixmap(draft.id()));
        QVERIFY(draft.sdkPublication().transform->cropAuto());
    }

    // A saved post's editor is reset, not destroyed: the photo it held, its
    // JPEG and the picture shown, must not stay allocated until the next one.
    void resetFreesThePhoto()
    {
        // Noise: its JPEG outweighs the picture shown, a third of its size.
        QImage noise(2500, 2000, QImage::Format_RGB32);
        std::mt19937 random(5);
        // Random pixels compress badly, so the JPEG grows large. The top byte is set to 0xff
        // because RGB32 keeps it at that value.
        for (int y = 0; y < noise.height(); ++y)
        {
            auto* line = reinterpret_cast<QRgb*>(noise.scanLine(y));
            for (int x = 0; x < noise.width(); ++x)
                line[x] = 0xff000000u | (random() & 0xffffffu);
        }
        QVERIFY(SchedulerTest::writeImage(noise, file("held.jpg")));
        const auto provider = newProvider();
        PhotoDraftViewModel draft(ic::PostType::FeedPhoto, provider);
        QVERIFY(SchedulerTest::setImage(draft, file("held.jpg")));
        // Only the size is kept. The publication is a temporary that ends here; one held in a
        // variable could keep the bytes alive through the reset and spoil the measurement.
        const std::size_t jpeg = draft.sdkPublication().data->size();
        // Shown shrunk by 3, the 2500 x 2000 photo is 834 x 667 pixels of four bytes, about 2.2
        // MB.
        const std::size_t picture = std::size_t(draft.image().sizeInBytes());
        // Larger than the picture: what a reset frees tells the JPEG apart
        // whether or not the picture's buffer is shared with the provider.
        QVERIFY(jpeg > picture);
        const std::size_t held = allocatedBytes();
        draft.reset();
        const std::size_t after = allocatedBytes();
        // Written as a sum, because the values are unsigned: held - after would wrap to a huge
        // number if memory had grown, and the check would pass.
        QVERIFY2(after + jpeg + picture <= held,
                 qPrintable(QStringLiteral("%1 bytes freed, the JPEG has %2 and the picture %3")
                                .arg(qint64(held) - qint64(after))
                                .arg(jpeg)
                                .arg(picture)));
    }

    void destructionFreesThePicture()
    {
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(100, 100), file("gone.png")));
        // The provider outlives the draft here, so the picture disappears only if the draft's
        // destructor takes it out. The id is copied beforehand, as the draft cannot be asked
        // afterwards.
        const auto provider = newProvider();
        QString id;
        {
            PhotoDraftViewModel draft(ic::PostType::FeedPhoto, provider);
            QVERIFY(SchedulerTest::setImage(draft, file("gone.png")));
            id = draft.id();
            QVERIFY(provider->containsPixmap(id));
        }
        QVERIFY(!provider->containsPixmap(id));
    }

    void loadEndsWithThePhotoOrTheRefusal_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("takes");
        QTest::newRow("jpeg") << "photo.jpg" << true;
        QTest::newRow("png") << "photo.png" << true;
        QTest::newRow("truncated JPEG") << "cut.jpg" << false;
        QTest::newRow("not an image") << "text.png" << false;
    }

    // The call returns with the photo accepted but not there yet; the photo
    // or the refusal is there by the time the loading ends.
    void loadEndsWithThePhotoOrTheRefusal()
    {
        QFETCH(QString, name);
        QFETCH(bool, takes);
        const QImage picture = SchedulerTest::twoColourImage(300, 300);
        QVERIFY(SchedulerTest::writeImage(picture, file("photo.jpg")));
        QVERIFY(SchedulerTest::writeImage(picture, file("photo.png")));
        QVERIFY(SchedulerTest::writeBytes(file("cut.jpg"), SchedulerTest::jpegBytes(picture).left(120)));
        QVERIFY(SchedulerTest::writeBytes(file("text.png"), "not a picture"));
        const auto provider = newProvider();
        PhotoDraftViewModel draft(ic::PostType::FeedPhoto, provider);
        QSignalSpy changed(&draft, &PhotoDraftViewModel::imageChanged);
        // Loading and ready as a view finds them at each turn of the loading.
        QList<QPair<bool, bool>> turns;
        // The state is read inside the slot, as a view would read it. Reading it after the wait
        // would miss a signal sent before the photo was in place.
        connect(&draft, &PhotoDraftViewModel::loadingChanged,
                [&] {
                    turns.append({draft.isLoading(), draft.isReady()});
                });

        QVERIFY(draft.setImage(file(name)));
        // No events have run since the call, so even a load that is already finished cannot have
        // handed its result over. These checks do not depend on how fast the worker is.
        QVERIFY(draft.isLoading());
        QVERIFY(!draft.isReady());
        QCOMPARE(changed.count(), 0);
        // A file that will turn out broken has no error yet; the refusal belongs to the end of the
        // load.
        QCOMPARE(draft.error(), PhotoDraftViewModel::NoError);
        QVERIFY(!provider->containsPixmap(draft.id()));

        QVERIFY(SchedulerTest::waitLoaded(draft));
        // Exactly two turns: loading starts without a photo, then ends with the photo or the
        // refusal already in place. A third turn, or {false, false} for a good photo, would make a
        // view flicker.
        QCOMPARE(turns, (QList<QPair<bool, bool>>{{true, false}, {false, takes}}));
        QCOMPARE(changed.count(), takes ? 1 : 0);
        QCOMPARE(draft.error(), takes ? PhotoDraftViewModel::NoError : PhotoDraftViewModel::InvalidFile);
        QCOMPARE(provider->containsPixmap(draft.id()), takes);
    }

    void laterCallWins_data()
    {
        // Empty: reset() instead of a second photo.
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<int>("error");
        QTest::newRow("another photo") << "blue.png" << true << int(PhotoDraftViewModel::NoError);
        QTest::newRow("a refused photo")
            << "blue.gif" << false << int(PhotoDraftViewModel::UnsupportedFormat);
        QTest::newRow("reset") << QString() << false << int(PhotoDraftViewModel::NoError);
    }

    // A photo, a refusal or a reset while the first photo loads: whichever
    // load ends first, the draft ends as the last call left it, the first
    // photo never shows and the loading ends once.
    void laterCallWins()
    {
        QFETCH(QString, second);
        QFETCH(bool, ready);
        QFETCH(int, error);
        // The first photo is far larger than the 90 x 90 second one, so its load is likely to end
        // last, which is the case where it could overwrite the later call.
        QVERIFY(SchedulerTest::writeImage(photoLike(1200, 1000), file("red.jpg")));
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(90, 90, Qt::blue, Qt::blue),
                                          file("blue.png")));
        QVERIFY(SchedulerTest::writeBytes(file("blue.gif"), "GIF89a"));
        const auto provider = newProvider();
        PhotoDraftViewModel draft(ic::PostType::FeedPhoto, provider);
        QSignalSpy changed(&draft, &PhotoDraftViewModel::imageChanged);
        QSignalSpy loading(&draft, &PhotoDraftViewModel::loadingChanged);

        QVERIFY(draft.setImage(file("red.jpg")));
        // The ready column also serves as the expected return value: the blue PNG is accepted and
        // the GIF refused at once. Even a refused call takes the place of the photo still loading.
        if (second.isEmpty())
            draft.reset();
        else
            QCOMPARE(draft.setImage(file(second)), ready);
        // Waiting until the draft stops loading would not be enough: the abandoned load may still
        // be running then, and its late result is what must be shown to be ignored.
        QVERIFY(allLoadsDelivered());

        QVERIFY(!draft.isLoading());
        // One signal for the start and one for the end. With two photos the second load carries on
        // the first one's loading state instead of ending and restarting it.
        QCOMPARE(loading.count(), 2);
        QCOMPARE(draft.isReady(), ready);
        QCOMPARE(int(draft.error()), error);
        QCOMPARE(provider->containsPixmap(draft.id()), ready);
        // reset() says so once; a refusal says nothing.
        QCOMPARE(changed.count(), ready || second.isEmpty() ? 1 : 0);
        if (ready)
        {
            // 90 x 90 belongs to the second photo; the first is 1200 x 1000.
            QCOMPARE(draft.imageSize(), QSize(90, 90));
            QVERIFY(near(draft.image().pixel(45, 45), Qt::blue));
        }
    }

    void destroyedWhileLoading_data()
    {
        QTest::addColumn<bool>("resultQueued");
        QTest::newRow("load running") << false;
        QTest::newRow("result queued") << true;
    }

    // The draft goes while its photo loads, or with the result on its way:
    // nothing reaches the gone draft or the provider.
    void destroyedWhileLoading()
    {
        QFETCH(bool, resultQueued);
        QVERIFY(SchedulerTest::writeImage(photoLike(1200, 1000), file("photo.jpg")));
        const auto provider = newProvider();
        auto draft = std::make_unique<PhotoDraftViewModel>(ic::PostType::FeedPhoto, provider);
        QVERIFY(draft->setImage(file("photo.jpg")));
        const QString id = draft->id();
        // The wait lets the worker finish, but no events are processed, so its result is still
        // queued when the draft goes. In the other row the draft goes right after the call.
        if (resultQueued)
            QVERIFY(QThreadPool::globalInstance()->waitForDone(SchedulerTest::kTimeout));
        // This is the smart pointer's reset(), which destroys the draft, not the draft's own
        // reset(), which empties it.
        draft.reset();
        // Here the late result gets its chance: anything still aimed at the destroyed draft would
        // be delivered now, before the provider is asked.
        QVERIFY(allLoadsDelivered());
        QVERIFY(!provider->containsPixmap(id));
    }

    // The photo waits for a thread of Qt's global pool: with each of them
    // busy, the GUI thread's events go on and the photo stays away; it
    // comes once one is free.
    void loadsOffTheGuiThread()
    {
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(100, 100), file("photo.png")));
        SchedulerTest::BusyPool pool;
        // If a single thread were free, the load could start at once and the checks below would
        // depend on timing.
        QVERIFY(pool.busy());
        PhotoDraftViewModel draft(ic::PostType::FeedPhoto, newProvider());
        QVERIFY(draft.setImage(file("photo.png")));
        // Both calls flush what is waiting for the GUI thread. Had the photo been decoded anywhere
        // else, its result would arrive here and end the loading.
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        QVERIFY(draft.isLoading());
        QVERIFY(!draft.isReady());
        pool.release();
        // The release lets the queued load run, so the same draft that stayed empty above now gets
        // its photo.
        QVERIFY(SchedulerTest::waitLoaded(draft));
        QVERIFY(draft.isReady());
    }

    // A photo replaced by a FIFO after it was checked, before its load ran:
    // the load ends on the refusal instead of waiting for a writer.
    void fifoPutInAfterTheCheckIsRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("jpeg") << "swapped.jpg";
        QTest::newRow("png") << "swapped.png";
    }
    void fifoPutInAfterTheCheckIsRefused()
    {
        QFETCH(QString, name);
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(100, 100), file(name)));
        // The busy pool fixes the order: setImage() checks an ordinary file, the swap follows, and
        // the load starts only after the release.
        SchedulerTest::BusyPool pool;
        QVERIFY(pool.busy());
        PhotoDraftViewModel draft(ic::PostType::FeedPhoto, newProvider());
        QVERIFY(draft.setImage(file(name)));
        // The name stays the same while the thing behind it changes, so a check by name made
        // before the load is no longer worth anything.
        QVERIFY(QFile::remove(file(name)));
        QCOMPARE(::mkfifo(QFile::encodeName(file(name)), 0600), 0);
        pool.release();
        QVERIFY(SchedulerTest::waitLoaded(draft));
        // NotAFile rather than InvalidFile: the load itself must notice what it has opened. A
        // blocking open would wait for a writer that never comes, and the loading would not end.
        QCOMPARE(draft.error(), PhotoDraftViewModel::NotAFile);
        QVERIFY(!draft.isReady());
    }
};

class PostEditorTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SchedulerTest::Home> home_;
    QTemporaryDir files_;

    // Written on first use and found again by later tests, as the folder lives as long as the
    // class object.
    QString photo()
    {
        const QString path = files_.filePath("post.jpg");
        if (!QFile::exists(path))
            SchedulerTest::writeImage(SchedulerTest::twoColourImage(400, 400), path);
        return path;
    }

private slots:
    void init() { home_ = std::make_unique<SchedulerTest::Home>(); }
    void cleanup() { home_.reset(); }

    void captionRules_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("error");
        const auto tags = [](int count)
        {
            QStringList list;
            for (int i = 0; i < count; ++i)
                list.append(QStringLiteral("#tag%1").arg(i));
            return list.join(' ');
        };
        const auto mentions = [](int count)
        {
            QStringList list;
            for (int i = 0; i < count; ++i)
                list.append(QStringLiteral("@user%1").arg(i));
            return list.join(' ');
        };
        // Varied letters: a run of one letter would break the repetition rule.
        QString cyrillic;
        // The letters cycle through the 32 from U+0430 on, so no two neighbours are equal. 1500 of
        // them take 3000 bytes in UTF-8 but 1500 UTF-16 units, and only a count in bytes would
        // exceed 2200.
        for (int i = 0; i < 1500; ++i)
            cyrillic += QChar(0x0430 + i % 32);
        const QString run(60, 'z');
        QTest::newRow("plain") << "Sunrise over the bay" << int(AddPostViewModel::NoError);
        QTest::newRow("emoji and three tags")
            << QString::fromUtf8("Morning \xF0\x9F\x8C\x85 #sun #sea #sky") << int(AddPostViewModel::NoError);
        QTest::newRow("30 hashtags") << tags(30) << int(AddPostViewModel::NoError);
        QTest::newRow("31 hashtags") << tags(31) << int(AddPostViewModel::TooManyHashtags);
        // The 31 tags with their spaces take 206 characters, so the caption has 1500 + 1 + 206 =
        // 1707 and stays within the length. The tags alone must be what is refused.
        QTest::newRow("1500 Cyrillic letters and 31 hashtags")
            << cyrillic + ' ' + tags(31) << int(AddPostViewModel::TooManyHashtags);
        QTest::newRow("1500 Cyrillic letters alone") << cyrillic << int(AddPostViewModel::NoError);
        QTest::newRow("6 mentions") << mentions(6) << int(AddPostViewModel::NoError);
        QTest::newRow("6 mentions and a run")
            << mentions(6) + ' ' + run << int(AddPostViewModel::TooLongSequenceOfIdenticalSymbols);
        QTest::newRow("run") << "wow " + run << int(AddPostViewModel::TooLongSequenceOfIdenticalSymbols);
        // Two rules are broken at once and one error can be shown: the number of hashtags goes
        // before the run of equal letters.
        QTest::newRow("31 hashtags and a run")
            << tags(31) + ' ' + run << int(AddPostViewModel::TooManyHashtags);
    }

    void captionRules()
    {
        QFETCH(QString, caption);
        QFETCH(int, error);
        AddPostViewModel editor(nullptr, newProvider());
        // The photo is loaded first, so from here on the caption alone decides whether the editor
        // is ready, and the spy below does not count the photo's signals.
        QVERIFY(SchedulerTest::setImage(editor, photo()));
        QSignalSpy ready(&editor, &AddPostViewModel::readyChanged);
        editor.setCaption(caption);
        QCOMPARE(editor.caption(), caption);
        QCOMPARE(int(editor.captionError()), error);
        QCOMPARE(editor.isReady(), error == AddPostViewModel::NoError);
        // Announced once for each new caption, also when a valid one leaves the editor as ready as
        // before.
        QCOMPARE(ready.count(), 1);
    }

    // Length is counted in UTF-16 units: 1100 emoji fill the 2200; one more
    // character is refused as a whole and the view is told to show the old
    // caption again.
    void captionLength()
    {
        AddPostViewModel editor(nullptr, newProvider());
        QString emoji;
        // U+1F600 lies outside the basic plane and takes a surrogate pair, two units each: 1100 *
        // 2 = 2200.
        for (int i = 0; i < 1100; ++i)
            emoji += QString::fromUtf8("\xF0\x9F\x98\x80");
        QCOMPARE(emoji.size(), 2200);
        editor.setCaption(emoji);
        QCOMPARE(editor.caption(), emoji);
        QSignalSpy changed(&editor, &AddPostViewModel::captionChanged);
        editor.setCaption(emoji + 'x');
        QCOMPARE(editor.caption(), emoji);
        // The caption did not change, yet the signal is sent: a text field already shows the
        // refused text and needs a reason to read the old one back. Setting the caption it already
        // has, as below, sends nothing.
        QCOMPARE(changed.count(), 1);
        editor.setCaption(emoji);
        QCOMPARE(changed.count(), 1);
        editor.setCaption(QString(2201, 'a'));
        QCOMPARE(editor.caption(), emoji);
    }

    void postRecord()
    {
        AddPostViewModel editor(nullptr, newProvider());
        editor.setCaption(QString::fromUtf8("Caf\xC3\xA9 #one"));
        // Without a photo there is nothing to send: the record is left blank, and even the type
        // keeps its zero value instead of FeedPhoto.
        ic::PostParameters empty = editor.post();
        QVERIFY(empty.publications.empty());
        QCOMPARE(int(empty.type), 0);

        QVERIFY(SchedulerTest::setImage(editor, photo()));
        const ic::PostParameters post = editor.post();
        QCOMPARE(post.type, ic::PostType::FeedPhoto);
        // The engine gets the caption as UTF-8, with the accented letter as the two bytes C3 A9.
        QCOMPARE(post.caption, std::string("Caf\xC3\xA9 #one"));
        QCOMPARE(post.publications.size(), std::size_t(1));
        QVERIFY(post.publications.front().data);
        QVERIFY(!post.place);
        QVERIFY(post.comments.empty());
    }

    // The stored caption comes back unchecked; the place stays when saved.
    void editKeepsCaptionAndPlace()
    {
        velquor::instagram::PlaceDescription description;
        description.name = "Harbour";
        description.facebookPlaceId = "1234";
        const auto place = ic::Place::create(description, {});
        auto post = boost::make_shared<SchedulerTest::FakePost>();
        post->caption = "Old caption #a";
        post->place = place;
        post->publications.push_back(boost::make_shared<SchedulerTest::FakePublication>(
            photo().toStdString(), ic::PublicationStatus::Scheduled));

        AddPostViewModel editor(nullptr, newProvider());
        QSignalSpy caption(&editor, &AddPostViewModel::captionChanged);
        editor.edit(post);
        QCOMPARE(caption.count(), 1);
        QCOMPARE(editor.caption(), QString("Old caption #a"));
        // edit() takes the caption over at once, but the stored photo is loaded like a newly
        // chosen one and has to be waited for.
        QVERIFY(SchedulerTest::waitLoaded(*editor.photoDraft()));
        QVERIFY(editor.photoDraft()->isReady());
        QVERIFY(editor.isReady());
        const ic::PostParameters saved = editor.post();
        // The comparison is between pointers: the very same place goes back to the engine, not a
        // rebuilt one.
        QVERIFY(saved.place == place);
        // An edited post sends its photo as bytes again. The story editor differs here and sends
        // stored parts by their path.
        QVERIFY(saved.publications.front().data);

        editor.reset();
        QVERIFY(editor.caption().isEmpty());
        QVERIFY(!editor.photoDraft()->isReady());
        QVERIFY(!editor.place());
    }

    // Ready once the photo is there; a replacement still loading holds the
    // post back, the draft still holding the photo it replaces. Each turn is
    // told, the last with the editor ready.
    void readyFollowsThePhoto()
    {
        AddPostViewModel editor(nullptr, newProvider());
        std::vector<bool> told;
        // Records what a listener finds when it asks from inside the signal, since a view reads
        // the state then and may not ask again later.
        connect(&editor, &AddPostViewModel::readyChanged, [&] { told.push_back(editor.isReady()); });
        QVERIFY(!editor.isReady());
        // The first round starts from an empty editor, the second replaces a photo that is already
        // there. Both must go through not ready and end ready.
        for (int round = 0; round < 2; ++round)
        {
            told.clear();
            QVERIFY(editor.setImage(photo()));
            QVERIFY(!editor.isReady());
            // In the second round the draft still holds the old photo, and sending it would post a
            // picture the user has just replaced.
            QVERIFY(editor.post().publications.empty());
            QVERIFY(SchedulerTest::waitLoaded(*editor.photoDraft()));
            QVERIFY(editor.isReady());
            // The last signal alone is fixed; how many come before it, and with which value, is
            // left open.
            QVERIFY(!told.empty() && told.back());
            QCOMPARE(editor.post().publications.size(), std::size_t(1));
        }
        // The link is kept apart from the caption and must not turn up in its text.
        editor.setLinkInBio("https://example.invalid/bio");
        QVERIFY(editor.post().caption.empty());
    }
};

// What the story editor should hold, part by part: each filled part may
// carry a failed replacement.
struct StoryModel
{
    // The flag stands for a refused file dropped on this part. The earlier photo is still there,
    // so the part goes on counting.
    struct Part
    {
        bool failed = false;
    };
    std::vector<Part> parts;

    bool full() const { return parts.size() == AddStoryViewModel::kMaxParts; }
    // An unfilled story has one more draft than parts, the empty placeholder that takes the next
    // photo: 0 parts give 1 draft, 29 give 30. At 30 the placeholder is gone, and the count stays
    // 30.
    int drafts() const { return static_cast<int>(parts.size()) + (full() ? 0 : 1); }
    // An empty story is not ready, and a single failed part holds back all the others.
    bool ready() const
    {
        if (parts.empty())
            return false;
        for (const Part& part : parts)
            if (part.failed)
                return false;
        return true;
    }
};

class StoryEditorTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<SchedulerTest::Home> home_;
    QTemporaryDir files_;
    QString good_;
    QString bad_;

    // Compares the editor with the model; empty when they agree.
    static QString differences(const AddStoryViewModel& editor, const StoryModel& model)
    {
        // Differences are collected rather than stopping at the first, so one failure message
        // shows the whole state. The comparison expects loading to be over, as the model knows no
        // state in between.
        QStringList found;
        if (editor.drafts()->count() != model.drafts())
            found << QString("drafts %1, expected %2").arg(editor.drafts()->count()).arg(model.drafts());
        if (editor.partsCount() != int(model.parts.size()))
            found << QString("parts %1, expected %2").arg(editor.partsCount()).arg(model.parts.size());
        if (editor.isReady() != model.ready())
            found << QString("ready %1").arg(editor.isReady());
        // The two should be opposites, so equal values are the mismatch.
        if (editor.canAddPhoto() == model.full())
            found << QString("canAddPhoto %1").arg(editor.canAddPhoto());
        for (int i = 0; i < editor.drafts()->count(); ++i)
        {
            const auto draft = editor.draftAt(i);
            // Filled parts come first and the placeholder last. The model's part is read only for
            // filled positions, so a surplus draft in the editor is reported without indexing past
            // the model's end.
            const bool filled = i < int(model.parts.size());
            if (draft->isReady() != filled)
                found << QString("draft %1 ready %2").arg(i).arg(draft->isReady());
            else if (filled && (draft->error() != PhotoDraftViewModel::NoError) != model.parts[i].failed)
                found << QString("draft %1 error %2").arg(i).arg(draft->error());
        }
        const auto story = editor.story();
        if (story.publications.size() != model.parts.size())
            found << QString("story sends %1").arg(story.publications.size());
        // The type goes by drafts, with the placeholder included: a single part makes two drafts
        // and so a MultiPartStory, and only an empty editor gives Story.
        if (story.type != (model.drafts() > 1 ? ic::PostType::MultiPartStory : ic::PostType::Story))
            found << QString("type %1").arg(int(story.type));
        return found.join("; ");
    }

    // Each photo is waited for before the next is added. A failed check here leaves this helper
    // alone; the calling test carries on, though it is marked as failed.
    void fill(AddStoryViewModel& editor, StoryModel& model, int parts)
    {
        for (int i = 0; i < parts; ++i)
        {
            QVERIFY(SchedulerTest::setImage(editor, good_));
            model.parts.push_back({});
        }
    }

private slots:
    void initTestCase()
    {
        // Written once for all tests. The second file is refused by its suffix, so a drop of it
        // fails at once and no load is started.
        good_ = files_.filePath("part.png");
        bad_ = files_.filePath("part.gif");
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(9, 16), good_));
        QVERIFY(SchedulerTest::writeBytes(bad_, "GIF89a"));
    }
    void init() { home_ = std::make_unique<SchedulerTest::Home>(); }
    void cleanup() { home_.reset(); }

    void newEditorHasOnlyThePlaceholder()
    {
        AddStoryViewModel editor(newProvider());
        // The empty model expects one draft, no parts, a story that is not ready, and room for a
        // photo.
        QCOMPARE(differences(editor, {}), QString());
        QCOMPARE(editor.storyDrafts()->rowCount(), 1);
        QVERIFY(editor.story().publications.empty());
    }

    // One part is already a multi-part story, as it has always been.
    void onePartIsAMultiPartStory()
    {
        AddStoryViewModel editor(newProvider());
        QSignalSpy ready(&editor, &AddStoryViewModel::readyChanged);
        QVERIFY(SchedulerTest::setImage(editor, good_));
        QVERIFY(ready.count() >= 1);
        // The photo fills the placeholder, and a new empty one is added behind it.
        QCOMPARE(editor.drafts()->count(), 2);
        QCOMPARE(editor.story().type, ic::PostType::MultiPartStory);
        QCOMPARE(editor.storyDrafts()->rowCount(), 2);
    }

    // A part loading holds the story back, as a new part and as a
    // replacement; the last word, once it is there, is ready.
    void loadingPartHoldsTheStoryBack()
    {
        AddStoryViewModel editor(newProvider());
        std::vector<bool> told;
        connect(&editor, &AddStoryViewModel::readyChanged, [&] { told.push_back(editor.isReady()); });
        QVERIFY(editor.setImage(good_));
        QVERIFY(!editor.isReady());
        // A new part does not count until its photo is there. While a replacement loads, further
        // down, the count stays at 1, because the old photo still fills the part.
        QCOMPARE(editor.partsCount(), 0);
        QVERIFY(SchedulerTest::waitLoaded(editor));
        QVERIFY(editor.isReady());
        QVERIFY(!told.empty() && told.back());

        told.clear();
        QVERIFY(editor.dropUrl(0, QUrl::fromLocalFile(good_)));
        // The old photo could be sent, but the user has already chosen another, so the story waits
        // for it.
        QVERIFY(!editor.isReady());
        QCOMPARE(editor.partsCount(), 1);
        QVERIFY(SchedulerTest::waitLoaded(editor));
        QVERIFY(editor.isReady());
        QVERIFY(!told.empty() && told.back());
        QCOMPARE(editor.drafts()->count(), 2);
    }

    // With 30 parts there is no placeholder: new photos are refused rather
    // than overwriting the last part; a drop on a part still replaces it.
    void fullStory()
    {
        AddStoryViewModel editor(newProvider());
        StoryModel model;
        fill(editor, model, 30);
        QCOMPARE(differences(editor, model), QString());
        QVERIFY(!editor.setImage(good_));
        // The clipboard gets a valid picture first, so the refusal can come only from the story
        // being full. The same picture is pasted successfully after a part has been removed.
        QApplication::clipboard()->setImage(SchedulerTest::twoColourImage(9, 16));
        QVERIFY(!editor.addFromClipboard());
        QCOMPARE(differences(editor, model), QString());

        // The spy is attached to the draft of the last part: the drop must change this object in
        // place, with one signal, instead of putting a new one there.
        QSignalSpy changed(editor.draftAt(29).data(), &PhotoDraftViewModel::imageChanged);
        QVERIFY(SchedulerTest::taken(*editor.draftAt(29),
                                     [&] { return editor.dropUrl(29, QUrl::fromLocalFile(good_)); }));
        QCOMPARE(changed.count(), 1);
        // With 30 parts the last index is 29, and 30 would be the placeholder if there were one.
        QVERIFY(!editor.dropUrl(30, QUrl::fromLocalFile(good_)));
        QVERIFY(!editor.dropUrl(3, QUrl("https://127.0.0.1:9/part.png")));
        QCOMPARE(differences(editor, model), QString());

        // Removing one part brings the placeholder back, and the paste after it fills the story
        // again.
        QVERIFY(editor.remove(4));
        model.parts.erase(model.parts.begin() + 4);
        QCOMPARE(differences(editor, model), QString());
        QVERIFY(editor.addFromClipboard());
        QVERIFY(SchedulerTest::waitLoaded(editor));
        model.parts.push_back({});
        QCOMPARE(differences(editor, model), QString());
        QApplication::clipboard()->clear();
    }

    void refusedRemovals()
    {
        AddStoryViewModel editor(newProvider());
        StoryModel model;
        fill(editor, model, 2);
        // With two parts, index 2 is the placeholder, which cannot be removed; -1, 3 and 100 lie
        // outside the list.
        for (int index : {-1, 3, 2, 100})
            QVERIFY2(!editor.remove(index), qPrintable(QString::number(index)));
        QCOMPARE(differences(editor, model), QString());
        QVERIFY(editor.remove(0));
        model.parts.erase(model.parts.begin());
        QCOMPARE(differences(editor, model), QString());
    }

    // A failed replacement keeps the photo but holds the story back until
    // the part is replaced or removed.
    void failedReplacementBlocksTheStory()
    {
        AddStoryViewModel editor(newProvider());
        StoryModel model;
        fill(editor, model, 3);
        QSignalSpy ready(&editor, &AddStoryViewModel::readyChanged);
        // The refusal comes back as false and is also kept as an error on the part, which is what
        // holds the story back although all three photos are still there.
        QVERIFY(!editor.dropUrl(1, QUrl::fromLocalFile(bad_)));
        model.parts[1].failed = true;
        QCOMPARE(differences(editor, model), QString());
        QVERIFY(ready.count() >= 1);
        // Removing the part takes its error along, and the two parts left are ready again.
        QVERIFY(editor.remove(1));
        model.parts.erase(model.parts.begin() + 1);
        QCOMPARE(differences(editor, model), QString());
    }

    // Posted parts stay on screen but are not sent again; the others go by
    // their stored path.
    void editedStory()
    {
        const QString stored = files_.filePath("stored.png");
        QVERIFY(SchedulerTest::writeImage(SchedulerTest::twoColourImage(9, 16), stored));
        auto post = boost::make_shared<SchedulerTest::FakePost>();
        post->type = ic::PostType::MultiPartStory;
        for (auto status : {ic::PublicationStatus::Posted, ic::PublicationStatus::NotPosted,
                            ic::PublicationStatus::Scheduled})
            post->publications.push_back(
                boost::make_shared<SchedulerTest::FakePublication>(stored.toStdString(), status));
        AddStoryViewModel editor(newProvider());
        // A part added beforehand must not survive edit(): three stored parts and the placeholder
        // make 4 drafts, and a leftover would make 5.
        QVERIFY(SchedulerTest::setImage(editor, good_));
        editor.edit(post);
        QCOMPARE(editor.drafts()->count(), 4);
        QCOMPARE(editor.partsCount(), 3);
        QVERIFY(editor.isReady());
        const auto story = editor.story();
        // Three parts are shown, but the posted one is left out of what is sent, so 3 - 1 = 2.
        QCOMPARE(story.publications.size(), std::size_t(2));
        for (const auto& publication : story.publications)
        {
            QVERIFY(!publication.data);
            QCOMPARE(QString::fromStdString(publication.path), stored);
        }
        editor.reset();
        QCOMPARE(differences(editor, {}), QString());
    }

    // Seeded random steps (adds, pastes, drops on any cell, good and bad
    // files, removals in and out of range, resets) against the model.
    void randomSteps()
    {
        // The fixed seed keeps the random stream the same from run to run, so the step number in a
        // failure message leads back to the same step.
        std::mt19937 random(20261214);
        AddStoryViewModel editor(newProvider());
        StoryModel model;
        QClipboard* clipboard = QApplication::clipboard();
        clipboard->setImage(SchedulerTest::twoColourImage(9, 16));
        for (int step = 0; step < 10000; ++step)
        {
            const int count = editor.drafts()->count();
            // Out of 1000: 350 adds, 100 pastes, 200 drops, 349 removals and 1 reset. Photos come
            // in more often than they go, so the story also climbs to its 30 parts, and about ten
            // resets in 10000 steps take it back to empty.
            const int kind = std::uniform_int_distribution<int>(0, 999)(random);
            QString what;
            if (kind < 350)
            {
                what = "add";
                // The return value says only that the load has started. The model counts the part
                // at once, because the two are compared after the wait at the end of the step.
                const bool added = editor.setImage(good_);
                QCOMPARE(added, !model.full());
                if (added)
                    model.parts.push_back({});
            }
            else if (kind < 450)
            {
                what = "paste";
                const bool added = editor.addFromClipboard();
                QCOMPARE(added, !model.full());
                if (added)
                    model.parts.push_back({});
            }
            else if (kind < 650)
            {
                // Both ends are included. With 2 parts there are 3 drafts, so the index runs from
                // -1 to 3: before the list, the parts 0 and 1, the placeholder 2, and one past the
                // end.
                const int index = std::uniform_int_distribution<int>(-1, count)(random);
                // 0 to 3 with 0 meaning bad, so about one drop in four carries the refused file.
                const bool good = std::uniform_int_distribution<int>(0, 3)(random) != 0;
                what = QString("drop %1 on %2").arg(good ? "good" : "bad").arg(index);
                const bool taken = editor.dropUrl(index, QUrl::fromLocalFile(good ? good_ : bad_));
                // Where the drop lands is worked out from the model before the model changes;
                // afterwards a new part would turn the placeholder's index into a part's.
                const bool onPart = index >= 0 && index < int(model.parts.size());
                const bool onPlaceholder = index == int(model.parts.size()) && !model.full();
                QCOMPARE(taken, good && (onPart || onPlaceholder));
                // On a part, a bad file sets the failure and a good one clears an earlier failure.
                // A bad file on the placeholder leaves nothing behind in the model, so the editor
                // must not show an error there either.
                if (onPart)
                    model.parts[index].failed = !good;
                else if (onPlaceholder && good)
                    model.parts.push_back({});
            }
            else if (kind < 999)
            {
                const int index = std::uniform_int_distribution<int>(-1, count)(random);
                what = QString("remove %1").arg(index);
                const bool removed = editor.remove(index);
                // The index may also be the placeholder or lie outside the list; removal then has
                // to answer false and leave both sides as they were.
                const bool onPart = index >= 0 && index < int(model.parts.size());
                QCOMPARE(removed, onPart);
                if (onPart)
                    model.parts.erase(model.parts.begin() + index);
            }
            else
            {
                what = "reset";
                editor.reset();
                model.parts.clear();
            }
            // Each load ends before the next step, so the steps test the order of calls and not
            // overlapping loads, which loadingPartHoldsTheStoryBack covers.
            QVERIFY2(SchedulerTest::waitLoaded(editor),
                     qPrintable(QString("step %1 (%2)").arg(step).arg(what)));
            const QString found = differences(editor, model);
            QVERIFY2(found.isEmpty(), qPrintable(QString("step %1 (%2): %3").arg(step).arg(what, found)));
            // The list model given to the view must keep the same number of rows as the drafts,
            // the placeholder included, after each step.
            QCOMPARE(editor.storyDrafts()->rowCount(), editor.drafts()->count());
        }
        clipboard->clear();
    }
};

// The Q_OBJECT classes above are declared in this source file, so their moc output has to be
// included after them for their slots and meta objects to exist.
SCHEDULER_TEST(PhotoDraftTest)
SCHEDULER_TEST(PostEditorTest)
SCHEDULER_TEST(StoryEditorTest)

#include "Drafts_test.moc"
