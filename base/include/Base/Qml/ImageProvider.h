#pragma once

// Image providers for QML: pixmaps that view models store under string ids,
// served to "image://<provider>/<id>" sources scaled to the requested size,
// with a bounded least-recently-used cache; and a proxy that a dialog's QML
// engine may own while the provider stays with its view model.

#include <memory>

#include <QPixmap>
#include <QQuickImageProvider>
#include <QString>

namespace Base
{
namespace Qml
{

namespace details
{
class ImageStore;
}

class ImageProvider : public QQuickImageProvider
{
public:
    explicit ImageProvider(Qt::AspectRatioMode mode);
    ~ImageProvider() override;

    // Null for an id that is not stored; *size gets the stored size (0 x 0
    // when not stored). Scaled only when both sizes are above 0 in both
    // dimensions.
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;

    void updatePixmap(QString id, const QPixmap& pixmap);
    void removePixmap(QString id);
    bool containsPixmap(QString id) const;
    // Zero or below: no limit. Trims at once.
    void setCacheLimit(int limit);
    int cacheLimit() const;
    // Keeps the cacheLimit() most recently stored or requested pixmaps.
    void updateCache();

private:
    friend class ProxyImageProvider;
    // Shared, so that a proxy in an engine that outlives this provider finds
    // out that it is gone instead of reaching freed memory.
    std::shared_ptr<details::ImageStore> store_;
};

// Forwards every request to another provider and never deletes it; once
// that provider is destroyed the proxy answers null. An ImageProvider is
// watched through its store; any other provider only when it is shared,
// because a bare pointer cannot tell that it was freed: a proxy given one
// answers null from the start.
class ProxyImageProvider : public QQuickImageProvider
{
public:
    explicit ProxyImageProvider(QQuickImageProvider* target);
    explicit ProxyImageProvider(const std::shared_ptr<QQuickImageProvider>& target);
    ~ProxyImageProvider() override;

    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    std::weak_ptr<QQuickImageProvider> target_;
    std::weak_ptr<details::ImageStore> store_;
};

// Pictures of files on disk, the user's photos and their prepared copies,
// at "image://photoFile/<id>" (urlOf gives it): a file is opened only when
// it is a regular file, so a FIFO in a photo's place cannot hold QML's loader
// thread, and decoded at the size asked for, never whole first.
class PhotoFileProvider : public QQuickImageProvider
{
public:
    static const char kName[];
    // The most pixels a picture is decoded whole with (100 MB at four bytes
    // a pixel); a larger one is shown only where the reader shrinks it while
    // decoding, else not at all.
    static constexpr qint64 kWholeDecodePixels = 25000000;

    PhotoFileProvider();

    static QString urlOf(const QString& path);
    // A null image for a path that is not a regular file or not a picture.
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

} // namespace Qml
} // namespace Base
