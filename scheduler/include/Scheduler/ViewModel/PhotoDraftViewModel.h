#pragma once

// One photo being prepared for a post or a story part: taken from a file, a
// dropped URL, the clipboard or a scheduled publication, checked against the
// engine's photo rules, shown through the shared image provider and finally
// described to the engine. GUI thread only; the decoding, encoding and
// checking of a photo run on Qt's global thread pool, on copies, and their
// result comes back to the GUI thread.

#include <cstdint>
#include <functional>
#include <vector>

#include <QImage>
#include <QObject>
#include <QSharedPointer>
#include <QSize>
#include <QString>
#include <QUrl>

#include <boost/shared_ptr.hpp>

#include <velquor/instagramcommunity/scheduling/Post.h>

#include "Scheduler/Model/Publication.h"

namespace Base
{
namespace Qml
{
class ImageProvider;
}
} // namespace Base

namespace ViewModel
{

class PhotoDraftViewModel : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString imagePath READ imagePath NOTIFY imageChanged)
    Q_PROPERTY(Error error READ error NOTIFY errorChanged)
    Q_PROPERTY(int status READ status NOTIFY statusChanged)
    Q_PROPERTY(quint32 maxImgSize READ maxImgSize CONSTANT)
    // kMaxDecodedPixels in millions, for the refusal's words.
    Q_PROPERTY(int maxDecodedMegapixels READ maxDecodedMegapixels CONSTANT)
    Q_PROPERTY(double maxSupportedAspect READ maxSupportedAspect CONSTANT)
    Q_PROPERTY(double minSupportedAspect READ minSupportedAspect CONSTANT)
    Q_PROPERTY(QString imageFilesFilter READ imageFilesFilter CONSTANT)
    Q_PROPERTY(bool ready READ isReady NOTIFY imageChanged)
    // A photo is being decoded and checked; until then the draft shows what
    // it held before.
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    // The photo's own size, in which the crop is given; the picture shown may
    // be smaller.
    Q_PROPERTY(QSize imageSize READ imageSize NOTIFY imageChanged)

public:
    enum Error
    {
        NoError = 0,
        UnsupportedAspect = 2,
        BigFile = 4,
        InvalidFile = 8,
        UnsupportedFormat = 16,
        // A folder, FIFO, device or socket: never opened to be read.
        NotAFile = 32,
        // More pixels than a photo decoded whole may have.
        TooLarge = 64,
    };
    Q_ENUM(Error)

    using PostType = velquor::instagramcommunity::PostType;
    using ImageProviderPtr = QSharedPointer<Base::Qml::ImageProvider>;

    static constexpr quint32 kMaxImgSize = 20000000;
    // Photos whose header announces more pixels are never decoded: a small
    // file may expand to gigabytes. "Limits/maxPhotoPixels" overrides it.
    static constexpr qint64 kDefaultMaxPixels = 100000000;
    // A photo that is not a plain JPEG is decoded whole, four bytes a pixel,
    // and flattened and encoded from there: more pixels than this are
    // refused from its header, so the draft stays within a few hundred MB.
    static constexpr qint64 kMaxDecodedPixels = 25000000;

    PhotoDraftViewModel(PostType postType, const ImageProviderPtr& imageProvider, QObject* parent = nullptr);
    // A part of a scheduled story: its stored file and status, not its crop.
    PhotoDraftViewModel(PostType postType,
                        const boost::shared_ptr<velquor::instagramcommunity::Publication>& publication,
                        const ImageProviderPtr& imageProvider, QObject* parent = nullptr);
    ~PhotoDraftViewModel() override;

    QString imagePath() const;
    Error error() const { return error_; }
    int status() const { return status_; }
    quint32 maxImgSize() const { return kMaxImgSize; }
    int maxDecodedMegapixels() const { return int(kMaxDecodedPixels / 1000000); }
    double maxSupportedAspect() const;
    double minSupportedAspect() const;
    static QString imageFilesFilter();
    // Suffixes (lower case) that both the product accepts and Qt can decode.
    static const QStringList& acceptedSuffixes();
    static qint64 maxPixels();

    PostType postType() const { return postType_; }
    // The picture as the views show it: the photo, shrunk by a whole factor
    // when it is large (the engine gets the photo in full).
    const QImage& image() const { return image_; }
    QSize imageSize() const { return imageSize_; }
    const QString& storedPath() const { return storedPath_; }
    const QString& id() const { return id_; }
    const boost::shared_ptr<velquor::instagramcommunity::ImageTransform>& transform() const
    {
        return transform_;
    }

    // The draft holds a picture or a stored path.
    bool isReady() const;
    bool isLoading() const { return loading_; }

    // The setters answer whether the photo was accepted and its loading
    // started; a refusal found while loading comes as an error. A later
    // photo (accepted or refused) or reset() drops a load still running.
    Q_INVOKABLE bool setImage(const QString& path);
    Q_INVOKABLE void setTransform(int rotation, uint xOffset, uint yOffset, uint width, uint height);
    Q_INVOKABLE bool setFromClipboard();
    // A dropped or chosen URL; only local files are taken.
    Q_INVOKABLE bool setImageUrl(const QUrl& url);

    bool setImage(const QImage& image);
    void reset();
    velquor::instagramcommunity::PublicationParameters sdkPublication() const;

signals:
    void errorChanged();
    void statusChanged();
    void imageChanged(bool wasReady);
    void loadingChanged();

private:
    // What a load hands back: the refusal (InvalidFile, NotAFile, TooLarge)
    // and nothing else when the photo cannot be taken.
    struct Loaded
    {
        Error error = InvalidFile;
        QImage shown;
        QSize size;
        std::vector<unsigned char> jpeg;
    };

    // Run on a pooled thread: they see nothing of the draft.
    static Loaded loadFile(const QString& path, qint64 maxPixels, PostType postType);
    static Loaded loadPicture(const QImage& source, PostType postType);
    // The photo as the engine's rules take it; nothing of a refused one.
    static Loaded checked(std::vector<unsigned char> jpeg, QImage shown, QSize size, PostType postType);

    bool checkImagePath(const QString& path);
    void startLoad(std::function<Loaded()> load);
    void finishLoad(quint64 generation, Loaded& loaded);
    void cancelLoad();
    void setLoading(bool loading);
    void take(QImage shown, QSize size, std::vector<unsigned char> jpeg);
    void setError(Error error);

    PostType postType_;
    boost::shared_ptr<velquor::instagramcommunity::ImageTransform> transform_;
    QImage image_;
    QSize imageSize_;
    // The picture as the engine gets it, encoded once when it was checked.
    std::vector<unsigned char> jpeg_;
    QString id_;
    QString storedPath_;
    Error error_ = NoError;
    int status_ = Model::Publication::None;
    ImageProviderPtr imageProvider_;
    // Counts the loads started; a result of an earlier one is dropped.
    quint64 generation_ = 0;
    bool loading_ = false;
};

} // namespace ViewModel
