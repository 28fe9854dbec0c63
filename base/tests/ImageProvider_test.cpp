/*
 * Exercises the pixmap store that answers Qt Quick image requests, the proxies that forward to it
 * or to another provider, and the provider that reads photos from disk. Most tests call
 * requestPixmap or requestImage directly, without a QML engine; the last one runs a real view to
 * see what Qt Quick keeps and what a release drops. Cache tests fill the store with ids from kIds
 * and read back the survivors through stored(). Photo tests turn a path into a URL with urlOf and
 * hand the id part of it back to requestImage.
 */
#include "Base/Qml/ImageProvider.h"

#include <atomic>
#include <memory>
#include <string>

#include <sys/stat.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <velquor/testkit/PeakResident.h>

#include "Base/Application.h"

#include "LargePng.h"

namespace
{

using Base::Qml::ImageProvider;
using Base::Qml::PhotoFileProvider;
using Base::Qml::ProxyImageProvider;

QPixmap filled(int width, int height, QColor color = Qt::red)
{
    QPixmap pixmap(width, height);
    // A new QPixmap holds undefined pixels until it is filled.
    pixmap.fill(color);
    return pixmap;
}

// Returns the ids that are in the store, in the order of the list passed in and not by age. It
// asks containsPixmap because requestPixmap counts as a use and would change what the next trim
// removes.
QStringList stored(const ImageProvider& provider, const QStringList& ids)
{
    QStringList result;
    for (const QString& id : ids)
        if (provider.containsPixmap(id))
            result << id;
    return result;
}

const QStringList kIds = {"1", "2", "3", "4", "5", "6"};

TEST(ImageProviderTest, ServesStoredPixmapsScaledToTheRequestedSize)
{
    ImageProvider provider(Qt::IgnoreAspectRatio);
    EXPECT_EQ(provider.imageType(), QQuickImageProvider::Pixmap);
    // A new provider has no limit, which it reports as -1.
    EXPECT_EQ(provider.cacheLimit(), -1);
    provider.updatePixmap("icon", filled(44, 44));

    // A width of 0, or the -1 x -1 that QSize() also holds, counts as no request and gives the
    // stored 44 x 44. Other sizes are met exactly, even when that stretches the pixmap, because
    // this provider ignores the aspect ratio.
    const struct
    {
        const char* name;
        QSize requested;
        QSize expected;
    } cases[] = {
        {"half", QSize(22, 22), QSize(22, 22)},      {"zero width", QSize(0, 22), QSize(44, 44)},
        {"negative", QSize(-1, -1), QSize(44, 44)},  {"no request", QSize(), QSize(44, 44)},
        {"stretched", QSize(10, 30), QSize(10, 30)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        QSize size;
        const QPixmap pixmap = provider.requestPixmap("icon", &size, c.requested);
        EXPECT_EQ(pixmap.size(), c.expected);
        // The size reported back is that of the stored pixmap, not of the scaled result.
        EXPECT_EQ(size, QSize(44, 44));
    }

    // Starts at a size that is neither empty nor the default, so that the reset to 0 x 0 can be
    // seen.
    QSize size(5, 5);
    EXPECT_TRUE(provider.requestPixmap("missing", &size, QSize(22, 22)).isNull());
    EXPECT_EQ(size, QSize(0, 0));
    EXPECT_TRUE(provider.requestPixmap("missing", nullptr, QSize()).isNull());

    ImageProvider keeping(Qt::KeepAspectRatioByExpanding);
    keeping.updatePixmap("wide", filled(40, 20));
    // Expanding covers the box: the scale is the larger of 10/40 and 10/20, so 40 x 20 becomes 20
    // x 10. Fitting inside the box would give 10 x 5.
    EXPECT_EQ(keeping.requestPixmap("wide", nullptr, QSize(10, 10)).size(), QSize(20, 10));
}

TEST(ImageProviderTest, StoresReplacesAndRemoves)
{
    ImageProvider provider(Qt::IgnoreAspectRatio);
    provider.updatePixmap("a", filled(2, 2, Qt::red));
    provider.updatePixmap("a", filled(3, 3, Qt::blue));
    EXPECT_TRUE(provider.containsPixmap("a"));
    EXPECT_EQ(provider.requestPixmap("a", nullptr, QSize()).toImage().pixelColor(0, 0), QColor(Qt::blue));
    // Removing an id that is not stored is allowed.
    provider.removePixmap("missing");
    provider.removePixmap("a");
    EXPECT_FALSE(provider.containsPixmap("a"));
    // Many stores without a limit keep everything.
    for (int i = 0; i < 1500; ++i)
        provider.updatePixmap(QString::number(i), filled(1, 1));
    // The first one stored is the least recently used, so it would be the first to go if anything
    // were trimmed.
    EXPECT_TRUE(provider.containsPixmap("0"));
    EXPECT_TRUE(provider.containsPixmap("1499"));
}

// Stores within one millisecond still order by use: no test here sleeps.
TEST(ImageProviderTest, TrimmingKeepsTheMostRecentlyUsed)
{
    {
        SCOPED_TRACE("limit set on a full cache; a request refreshes");
        ImageProvider provider(Qt::IgnoreAspectRatio);
        for (int i = 0; i < 5; ++i)
            provider.updatePixmap(kIds[i], filled(1, 1));
        // Moves the oldest entry to the newest place. The order of use is then 2, 3, 4, 5, 1, and
        // a limit of 3 drops 2 and 3.
        provider.requestPixmap("1", nullptr, QSize());
        // Setting a new limit trims at once, without waiting for a store.
        provider.setCacheLimit(3);
        EXPECT_EQ(provider.cacheLimit(), 3);
        EXPECT_EQ(stored(provider, kIds), (QStringList{"1", "4", "5"}));
    }
    {
        SCOPED_TRACE("limit 4, interval 2, six stores");
        ImageProvider provider(Qt::IgnoreAspectRatio);
        provider.setCacheLimit(4);
        // Stores trim only at every second call here, so the cache may stand above its limit in
        // between: the fifth store leaves 5 entries, and the sixth makes 6 and trims them to 4.
        const int counts[] = {1, 2, 3, 4, 5, 4};
        for (int i = 0; i < 6; ++i)
        {
            provider.updatePixmap(kIds[i], filled(1, 1));
            EXPECT_EQ(stored(provider, kIds).size(), counts[i]) << "after store " << i + 1;
        }
        EXPECT_EQ(stored(provider, kIds), (QStringList{"3", "4", "5", "6"}));
    }
    {
        SCOPED_TRACE("replacing refreshes without adding");
        ImageProvider provider(Qt::IgnoreAspectRatio);
        for (int i = 0; i < 3; ++i)
            provider.updatePixmap(kIds[i], filled(1, 1));
        // The order of use becomes 2, 3, 1, so the limit of 2 set below drops 2 and keeps the
        // replaced entry.
        provider.updatePixmap("1", filled(2, 2));
        EXPECT_EQ(stored(provider, kIds).size(), 3);
        provider.setCacheLimit(2);
        EXPECT_EQ(stored(provider, kIds), (QStringList{"1", "3"}));
    }
    {
        SCOPED_TRACE("the same limit again trims nothing");
        ImageProvider provider(Qt::IgnoreAspectRatio);
        provider.setCacheLimit(2);
        // The third store falls between two trims and leaves the cache at 3, one above its limit.
        for (int i = 0; i < 3; ++i)
            provider.updatePixmap(kIds[i], filled(1, 1));
        ASSERT_EQ(stored(provider, kIds).size(), 3);
        provider.setCacheLimit(2);
        EXPECT_EQ(stored(provider, kIds).size(), 3);
        // An explicit call trims straight away, whatever the count of stores since the last trim.
        provider.updateCache();
        EXPECT_EQ(stored(provider, kIds), (QStringList{"2", "3"}));
    }
    {
        SCOPED_TRACE("limit 1 trims on every second store");
        ImageProvider provider(Qt::IgnoreAspectRatio);
        provider.setCacheLimit(1);
        provider.updatePixmap("1", filled(1, 1));
        EXPECT_EQ(stored(provider, kIds).size(), 1);
        provider.updatePixmap("2", filled(1, 1));
        EXPECT_EQ(stored(provider, kIds), (QStringList{"2"}));
    }
    for (int limit : {0, -5})
    {
        SCOPED_TRACE("no limit: " + std::to_string(limit));
        ImageProvider provider(Qt::IgnoreAspectRatio);
        provider.setCacheLimit(2);
        // Under the limit of 2 the four stores leave 3 and 4. Once the limit is lifted these stay,
        // and 5 and 6 are added without a trim.
        for (int i = 0; i < 4; ++i)
            provider.updatePixmap(kIds[i], filled(1, 1));
        provider.setCacheLimit(limit);
        provider.updatePixmap("5", filled(1, 1));
        provider.updatePixmap("6", filled(1, 1));
        EXPECT_EQ(stored(provider, kIds), (QStringList{"3", "4", "5", "6"}));
    }
}

TEST(ImageProviderTest, ProxyForwardsAndAnswersNullOnceItsProviderIsGone)
{
    auto provider = std::make_unique<ImageProvider>(Qt::IgnoreAspectRatio);
    provider->updatePixmap("a", filled(44, 44, Qt::green));
    // A bare pointer is enough for an ImageProvider: the proxy can still tell when it is gone, as
    // the requests after the reset show.
    auto proxy = std::make_unique<ProxyImageProvider>(provider.get());
    EXPECT_EQ(proxy->imageType(), QQuickImageProvider::Pixmap);

    QSize viaProvider, viaProxy;
    const QImage expected = provider->requestPixmap("a", &viaProvider, QSize(22, 22)).toImage();
    const QImage got = proxy->requestPixmap("a", &viaProxy, QSize(22, 22)).toImage();
    EXPECT_EQ(got, expected);
    EXPECT_EQ(viaProxy, viaProvider);
    EXPECT_TRUE(proxy->requestPixmap("missing", nullptr, QSize()).isNull());

    // The dialog's engine (owner of the proxy) outlives the view model's provider.
    provider.reset();
    // Set to a real size first, to show that the proxy writes 0 x 0 and does not leave the
    // caller's value standing.
    QSize size(1, 1);
    EXPECT_TRUE(proxy->requestPixmap("a", &size, QSize(22, 22)).isNull());
    EXPECT_EQ(size, QSize(0, 0));
    EXPECT_TRUE(proxy->requestImage("a", &size, QSize()).isNull());
}

// Any other provider is forwarded to while it is shared and alive.
class ImageSource : public QQuickImageProvider
{
public:
    ImageSource() : QQuickImageProvider(QQuickImageProvider::Image) {}
    // Ignores the requested size. The colour depends on the id, so that a test can tell whether
    // the proxy passed the id on.
    QImage requestImage(const QString& id, QSize* size, const QSize&) override
    {
        QImage image(3, 4, QImage::Format_RGB32);
        image.fill(id == "blue" ? Qt::blue : Qt::black);
        if (size)
            *size = image.size();
        return image;
    }
};

TEST(ImageProviderTest, ProxyOfAnotherProviderTakesItsImageTypeAndSeesItGo)
{
    auto source = std::make_shared<ImageSource>();
    // The proxy must watch the source without owning it: if it held a share, the reset below would
    // not destroy the source and the next request would still give a picture.
    ProxyImageProvider proxy(source);
    EXPECT_EQ(proxy.imageType(), QQuickImageProvider::Image);
    QSize size;
    const QImage image = proxy.requestImage("blue", &size, QSize());
    EXPECT_EQ(size, QSize(3, 4));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(Qt::blue));

    // The engine that owns the proxy outlives the provider.
    source.reset();
    EXPECT_TRUE(proxy.requestImage("blue", &size, QSize()).isNull());
    EXPECT_EQ(size, QSize(0, 0));

    // A bare pointer to such a provider cannot show that it is gone: never
    // followed.
    ImageSource unwatched;
    // The source is alive for the whole test, so a null answer here shows that the proxy refuses
    // the pointer and not that the request failed in the source.
    ProxyImageProvider blind(&unwatched);
    size = QSize(1, 1);
    EXPECT_TRUE(blind.requestImage("blue", &size, QSize()).isNull());
    EXPECT_EQ(size, QSize(0, 0));

    // A shared ImageProvider is still watched through its store.
    auto stored = std::make_shared<ImageProvider>(Qt::IgnoreAspectRatio);
    stored->updatePixmap("a", filled(2, 2));
    // The cast hands the provider over under its base type, so that the proxy gets it as it would
    // any other shared provider.
    ProxyImageProvider viaShared(std::static_pointer_cast<QQuickImageProvider>(stored));
    EXPECT_FALSE(viaShared.requestPixmap("a", nullptr, QSize()).isNull());
    stored.reset();
    EXPECT_TRUE(viaShared.requestPixmap("a", nullptr, QSize()).isNull());
}

// Photos on disk come as regular files only, decoded at the size asked for;
// a FIFO, a folder or a missing file give a null picture at once. Names with
// URL characters and non-ASCII letters travel whole.
TEST(PhotoFileProviderTest, DecodesRegularFilesAtTheAskedSizeAndNothingElse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::green);
    // In a URL # starts the fragment, ? starts the query and %20 stands for a space. Unless urlOf
    // escapes all of them, the provider would look for a different file.
    const QString photo = dir.filePath(QString::fromUtf8("фото #1 %20?.png"));
    ASSERT_TRUE(picture.save(photo));
    // Opening a FIFO to read blocks until someone opens it to write, which nobody does here. A
    // provider that simply opened the path would hang the test.
    ASSERT_EQ(0, ::mkfifo(QFile::encodeName(dir.filePath("fifo.png")).constData(), 0600));
    // The folder ends in .png as well, so the name alone cannot give it away.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("folder.png")));

    PhotoFileProvider provider;
    EXPECT_EQ(provider.imageType(), QQuickImageProvider::Image);
    const QString prefix = QStringLiteral("image://photoFile/");
    // With a height of 0 the other side follows from the ratio: 300 x 200 at width 150 is 150 x
    // 100. A box is fitted inside, 60 x 60 giving 60 x 40, and a larger request does not enlarge
    // the photo. A null QImage has the size 0 x 0, which is how the rows that must fail are
    // written.
    const struct
    {
        const char* name;
        QString path;
        QSize requested;
        QSize expected;
    } cases[] = {
        {"whole", photo, QSize(), QSize(300, 200)},
        {"by width", photo, QSize(150, 0), QSize(150, 100)},
        {"inside a box", photo, QSize(60, 60), QSize(60, 40)},
        {"larger than the photo", photo, QSize(600, 600), QSize(300, 200)},
        {"FIFO", dir.filePath("fifo.png"), QSize(), QSize(0, 0)},
        {"folder", dir.filePath("folder.png"), QSize(), QSize(0, 0)},
        {"missing", dir.filePath("missing.png"), QSize(), QSize(0, 0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const QString url = PhotoFileProvider::urlOf(c.path);
        ASSERT_TRUE(url.startsWith(prefix));
        const QImage image = provider.requestImage(url.mid(prefix.size()), nullptr, c.requested);
        EXPECT_EQ(image.size(), c.expected);
        if (!image.isNull())
        {
            // A solid green photo must stay green at its centre, which shows that the pixels were
            // decoded and not just an image of the right size made.
            EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::green));
        }
    }
}

// PNGs of 9,999 x 9,999 pixels (400 MB decoded) of a few hundred KB: a
// true-colour one is read at the size drawn, a two-colour one (which Qt
// would decode whole) is not shown; the peak memory grows by far less than
// a whole picture either way.
TEST(PhotoFileProviderTest, AHugePictureIsDecodedAtTheSizeDrawnOrNotAtAll)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString rgb = dir.filePath("rgb.png");
    const QString mono = dir.filePath("mono.png");
    ASSERT_TRUE(Base::test::writeLargePng(rgb.toStdString(), 9999, 9999));
    {
        // One bit a pixel makes this about 12.5 MB in memory. The block frees it before the
        // measuring starts.
        QImage huge(9999, 9999, QImage::Format_Mono);
        huge.fill(1);
        ASSERT_TRUE(QImageWriter(mono, "png").write(huge));
    }
    // Created after both files are written, so that the growth read below concerns the requests.
    const velquor::testkit::PeakResident memory;
    PhotoFileProvider provider;
    const auto request = [&](const QString& path, QSize* size)
    {
        const QString url = PhotoFileProvider::urlOf(path);
        // Cutting at the last slash yields the whole id only because the slashes of the path
        // itself are escaped in the URL.
        return provider.requestImage(url.mid(url.lastIndexOf('/') + 1), size, QSize(400, 400));
    };
    QSize size;
    const QImage image = request(rgb, &size);
    EXPECT_EQ(image.size(), QSize(400, 400));
    // The caller learns the full size of the photo although only 400 x 400 pixels were returned.
    EXPECT_EQ(size, QSize(9999, 9999));
    EXPECT_EQ(image.pixelColor(200, 200), QColor(200, 30, 30));
    EXPECT_TRUE(request(mono, nullptr).isNull());
    // The figures, in the test's XML report.
    RecordProperty("peakResidentBytes", std::to_string(memory.peak()));
    RecordProperty("peakGrowthBytes", std::to_string(memory.growth()));
    // The limit is 300 MiB, about 315 million bytes, for both requests together. One whole picture
    // at four bytes a pixel takes about 400 million and would break it.
    EXPECT_LT(memory.growth(), 300L << 20);
}

} // namespace

namespace
{

// Counts what Qt Quick asks of it, from its loader thread.
class CountingImageProvider : public QQuickImageProvider
{
public:
    CountingImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString&, QSize* size, const QSize&) override
    {
        ++requests;
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(Qt::blue);
        if (size)
            *size = image.size();
        return image;
    }
    // Atomic because the loader thread raises it while the test's thread reads it.
    std::atomic<int> requests{0};
};

// Each show() makes a new Image with the same URL, so a second one can be served from Qt Quick's
// cache. The object from keep() has no parent and belongs to the script engine: the kept property
// protects it from garbage collection, and after drop() it lives until a collection runs.
const char kClosingView[] = R"(
import QtQuick 2.15
Item {
    id: root
    width: 100; height: 100
    property Item shown: null
    property var kept: null
    Component { id: picture; Image { source: "image://counting/a" } }
    function show() { shown = picture.createObject(root) }
    function close() { shown.destroy(); shown = null }
    // An object only a script value holds, as a view's own scripts leave them.
    Component { id: maker; QtObject { objectName: "kept" } }
    function keep() {
        kept = maker.createObject(null)
        return kept
    }
    function drop() { kept = null }
}
)";

} // namespace

// A view that closed leaves a picture in Qt Quick's cache (shown again, it
// comes from there, not from its provider) and an object that only a
// dropped script value held; once the closed views are released, neither
// is kept: the picture is asked for again and the object is deleted. The
// first round shows the fixture keeps both without the release.
TEST(ImageProviderTest, ReleasingClosedViewsDropsTheirPicturesAndScriptGarbage)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString source = folder.filePath(QStringLiteral("ClosingView.qml"));
    {
        QFile file(source);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kClosingView);
    }
    // Each round builds its own view, engine and provider, so the count of requests starts at 0
    // again.
    for (const bool released : {false, true})
    {
        SCOPED_TRACE(released ? "released" : "not released");
        QQuickView view;
        auto* counting = new CountingImageProvider;
        // The engine takes ownership of the provider, so the test must not delete it and may read
        // its counter only while the view exists.
        view.engine()->addImageProvider(QStringLiteral("counting"), counting);
        view.setSource(QUrl::fromLocalFile(source));
        ASSERT_EQ(QQuickView::Ready, view.status());
        QObject* root = view.rootObject();
        view.show();
        // Frames are drawn only while the window is exposed, and the released round waits for one.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

        // Shows a new Image and waits for status 1, which is Image.Ready. Loading ends on another
        // thread, so the event loop has to run meanwhile; false means that no item was made or
        // that 30 seconds passed.
        const auto showPicture = [&]
        {
            QMetaObject::invokeMethod(root, "show");
            auto* shown = root->property("shown").value<QQuickItem*>();
            return shown && QTest::qWaitFor([&] { return shown->property("status").toInt() == 1; }, 30000);
        };
        ASSERT_TRUE(showPicture());
        ASSERT_EQ(1, counting->requests);
        QVariant returned;
        // Functions written in QML return their value as a QVariant, so the return argument must
        // have that type.
        QMetaObject::invokeMethod(root, "keep", Q_RETURN_ARG(QVariant, returned));
        // A QPointer does not keep the object alive and turns null when it is deleted, which is
        // what both rounds check.
        const QPointer<QObject> kept = returned.value<QObject*>();
        ASSERT_TRUE(kept);
        QMetaObject::invokeMethod(root, "close");
        QMetaObject::invokeMethod(root, "drop");
        // The destroy() in close() only schedules the deletion. Sending those events now makes
        // sure that the first Image is gone, and its picture unused, before the release.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        if (released)
        {
            // Set up before the release, so that a frame drawn while waiting for the object's
            // deletion is counted too.
            QSignalSpy drawn(&view, &QQuickWindow::frameSwapped);
            Base::Application::releaseClosedViews();
            EXPECT_TRUE(QTest::qWaitFor([&] { return kept.isNull(); }, 30000));
            // The pictures go after the next frame.
            ASSERT_TRUE(drawn.count() > 0 || drawn.wait(30000));
            QCoreApplication::processEvents();
        }
        else
        {
            // Deferred deletions and whatever the loop does meanwhile.
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            EXPECT_FALSE(kept.isNull());
        }
        // Asks for the same URL once more: without the release the cache answers and the count
        // stays 1, after it the provider is asked again and the count is 2.
        ASSERT_TRUE(showPicture());
        EXPECT_EQ(released ? 2 : 1, counting->requests);
    }
}
