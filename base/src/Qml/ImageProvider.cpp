#include "Base/Qml/ImageProvider.h"

// Programs that show these images need the QML module registered.
#include "Base/Qml/MetaTypeInit.h"

#include "Base/FileSystem.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QFile>
#include <QImageReader>
#include <QMap>

namespace Base
{
namespace Qml
{
namespace details
{

// The pixmaps of one provider with their last-use stamps. Stamps pair the
// time with a running count, so that uses within one millisecond still
// order by recency.
class ImageStore
{
public:
    explicit ImageStore(Qt::AspectRatioMode mode) : aspectRatioMode(mode) {}

    QPixmap request(const QString& id, QSize* size, const QSize& requestedSize)
    {
        QPixmap pixmap;
        {
            std::lock_guard<std::mutex> lock(mutex);
            const auto found = pixmaps.constFind(id);
            if (found != pixmaps.constEnd())
            {
                pixmap = found.value();
                useStamps.insert(id, stamp());
            }
        }
        if (size)
            *size = pixmap.isNull() ? QSize(0, 0) : pixmap.size();
        if (pixmap.width() > 0 && pixmap.height() > 0 && requestedSize.width() > 0 &&
            requestedSize.height() > 0)
            return pixmap.scaled(requestedSize, aspectRatioMode, transformationMode);
        return pixmap;
    }

    void update(const QString& id, const QPixmap& pixmap)
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            pixmaps.insert(id, pixmap);
            useStamps.insert(id, stamp());
        }
        if (++updatesSinceTrim > trimInterval)
        {
            updatesSinceTrim = 0;
            trim();
        }
    }

    void remove(const QString& id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        pixmaps.remove(id);
        useStamps.remove(id);
    }

    bool contains(const QString& id)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return pixmaps.contains(id);
    }

    void setLimit(int limit)
    {
        if (limit == cacheLimit)
            return;
        cacheLimit = limit;
        trimInterval = limit <= 0 ? 1000 : std::max(1, limit / 2);
        trim();
    }

    void trim()
    {
        if (cacheLimit <= 0)
            return;
        std::lock_guard<std::mutex> lock(mutex);
        const int excess = useStamps.size() - cacheLimit;
        if (excess <= 0)
            return;
        std::vector<std::pair<Stamp, QString>> byAge;
        byAge.reserve(useStamps.size());
        for (auto it = useStamps.constBegin(); it != useStamps.constEnd(); ++it)
            byAge.emplace_back(it.value(), it.key());
        std::partial_sort(byAge.begin(), byAge.begin() + excess, byAge.end());
        for (int i = 0; i < excess; ++i)
        {
            pixmaps.remove(byAge[i].second);
            useStamps.remove(byAge[i].second);
        }
    }

    // Changed only on the owner's (GUI) thread.
    int cacheLimit = -1;
    int updatesSinceTrim = 0;
    int trimInterval = 1000;

private:
    using Stamp = std::pair<qint64, std::uint64_t>;

    Stamp stamp() { return Stamp(QDateTime::currentMSecsSinceEpoch(), ++uses); }

    const Qt::TransformationMode transformationMode = Qt::SmoothTransformation;
    const Qt::AspectRatioMode aspectRatioMode;
    // Qt Quick's image reader thread asks while the GUI thread updates. A
    // standard mutex rather than QMutex, whose futex inside Qt hides the
    // hand-off from ThreadSanitizer.
    std::mutex mutex;
    QMap<QString, QPixmap> pixmaps;
    QMap<QString, Stamp> useStamps;
    std::uint64_t uses = 0;
};

} // namespace details

ImageProvider::ImageProvider(Qt::AspectRatioMode mode)
    : QQuickImageProvider(QQuickImageProvider::Pixmap), store_(std::make_shared<details::ImageStore>(mode))
{
}

ImageProvider::~ImageProvider() = default;

QPixmap ImageProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize)
{
    return store_->request(id, size, requestedSize);
}

void ImageProvider::updatePixmap(QString id, const QPixmap& pixmap)
{
    store_->update(id, pixmap);
}

void ImageProvider::removePixmap(QString id)
{
    store_->remove(id);
}

bool ImageProvider::containsPixmap(QString id) const
{
    return store_->contains(id);
}

void ImageProvider::setCacheLimit(int limit)
{
    store_->setLimit(limit);
}

int ImageProvider::cacheLimit() const
{
    return store_->cacheLimit;
}

void ImageProvider::updateCache()
{
    store_->trim();
}

ProxyImageProvider::ProxyImageProvider(QQuickImageProvider* target)
    : QQuickImageProvider(target ? target->imageType() : QQuickImageProvider::Invalid)
{
    if (auto* provider = dynamic_cast<ImageProvider*>(target))
        store_ = provider->store_;
}

ProxyImageProvider::ProxyImageProvider(const std::shared_ptr<QQuickImageProvider>& target)
    : ProxyImageProvider(target.get())
{
    if (store_.expired())
        target_ = target;
}

ProxyImageProvider::~ProxyImageProvider() = default;

QImage ProxyImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    // Held for the call: requests come from QML's loader threads.
    if (const auto target = target_.lock())
        return target->requestImage(id, size, requestedSize);
    // A pixmap provider has no images to give.
    if (size)
        *size = QSize(0, 0);
    return QImage();
}

QPixmap ProxyImageProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize)
{
    if (const auto target = target_.lock())
        return target->requestPixmap(id, size, requestedSize);
    if (const auto store = store_.lock())
        return store->request(id, size, requestedSize);
    if (size)
        *size = QSize(0, 0);
    return QPixmap();
}

const char PhotoFileProvider::kName[] = "photoFile";
const qint64 PhotoFileProvider::kWholeDecodePixels;

PhotoFileProvider::PhotoFileProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QString PhotoFileProvider::urlOf(const QString& path)
{
    // The id travels inside a URL: Base64 keeps '#', '?' and '%' of a name.
    return QStringLiteral("image://") + QLatin1String(kName) + QLatin1Char('/') +
           QString::fromLatin1(
               path.toUtf8().toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QImage PhotoFileProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize)
{
    if (size)
        *size = QSize(0, 0);
    const QString path = QString::fromUtf8(QByteArray::fromBase64(
        id.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    QFile file;
    if (path.isEmpty() || !FileSystem::openRegularFile(file, path))
        return QImage();
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    QSize full = reader.size();
    if (!full.isValid())
        return QImage();
    const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
    if (turned)
        full.transpose();
    if (size)
        *size = full;
    // Without a size asked for, a side of at most kLargestSide pixels: a
    // small file may announce a picture of gigabytes.
    const int kLargestSide = 4096;
    const QSize bound(requestedSize.width() > 0 ? requestedSize.width() : kLargestSide,
                      requestedSize.height() > 0 ? requestedSize.height() : kLargestSide);
    QSize wanted = full;
    if (full.width() > bound.width() || full.height() > bound.height())
        wanted = full.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    // Qt shrinks JPEGs and true-colour PNGs while decoding; anything else is
    // decoded whole first, which a picture past the bound may not be.
    const QByteArray format = reader.format();
    const QImage::Format pixels = reader.imageFormat();
    const bool shrinksWhileDecoding =
        format == "jpeg" || format == "jpg" ||
        (format == "png" && (pixels == QImage::Format_RGB32 || pixels == QImage::Format_ARGB32 ||
                             pixels == QImage::Format_ARGB32_Premultiplied));
    if (qint64(full.width()) * full.height() > kWholeDecodePixels &&
        !(wanted != full && shrinksWhileDecoding))
        return QImage();
    if (wanted != full)
    {
        // The reader's size is before the turn.
        reader.setScaledSize(turned ? wanted.transposed() : wanted);
    }
    return reader.read();
}

} // namespace Qml
} // namespace Base
