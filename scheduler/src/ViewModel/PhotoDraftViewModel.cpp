/*
 * Holds one photo of a post being edited, either as the path of an already stored file or as a
 * newly made JPEG with a preview for the views. The setImage calls make quick checks, then
 * startLoad hands the decoding to the pool, and finishLoad takes the result in. generation_
 * numbers the loads, so that only the latest one can change the draft. The loading functions work
 * on copies and touch no member. A stored path and jpeg_ are alternatives: take clears the path,
 * and imagePath and sdkPublication look at the path first.
 */
#include "Scheduler/ViewModel/PhotoDraftViewModel.h"

#include <limits>

#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QSettings>

#include <velquor/instagramcommunity/common/ErrorCategories.h>
#include <velquor/instagramcommunity/scheduling/ImageTransform.h>
#include <velquor/instagramcommunity/scheduling/PostRules.h>

#include <Base/Dispatch.h>
#include <Base/FileSystem.h>
#include <Base/Pool.h>
#include <Base/Qml/ImageProvider.h>

#include "ViewModel/PhotoCodec.h"

namespace ViewModel
{

namespace ic = velquor::instagramcommunity;

// A photo the editor takes is one the engine reads.
static_assert(PhotoDraftViewModel::kMaxImgSize == ic::PostRules::kMaxPhotoFileBytes);

namespace
{

const QString kProviderPrefix = QStringLiteral("image://photoDraftProvider/");

int statusOf(ic::PublicationStatus status)
{
    switch (status)
    {
    case ic::PublicationStatus::Scheduled:
        return Model::Publication::Scheduled;
    case ic::PublicationStatus::InProgress:
        return Model::Publication::InProgress;
    case ic::PublicationStatus::Posted:
        return Model::Publication::Posted;
    case ic::PublicationStatus::NotPosted:
    case ic::PublicationStatus::Undefined:
        return Model::Publication::NotPosted;
    default:
        return Model::Publication::None;
    }
}

// The wanted suffixes that Qt's image readers can decode, in the wanted order.
QStringList getQtSupportedFormats(const QStringList& wanted)
{
    const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    QStringList supported;
    for (const QString& suffix : wanted)
    {
        if (formats.contains(suffix.toLatin1()))
            supported.append(suffix);
    }
    return supported;
}

std::vector<unsigned char> encodeJpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    if (!writer.write(image))
        return {};
    return std::vector<unsigned char>(bytes.cbegin(), bytes.cend());
}

// The engine's photo rules on the JPEG it will get. An odd ratio is named
// but taken: the crop brings it into range.
PhotoDraftViewModel::Error ruleErrorOf(const std::vector<unsigned char>& jpeg, ic::PostType postType)
{
    try
    {
        const boost::system::error_code result = ic::PostRules::checkImage(jpeg, postType);
        if (result == ic::error::post_image::wrong_aspect_ratio)
            return PhotoDraftViewModel::UnsupportedAspect;
        if (result == ic::error::post_image::bad_source)
            return PhotoDraftViewModel::InvalidFile;
    }
    catch (const std::exception&)
    {
        // The JPEG reader refused what the writer made.
        return PhotoDraftViewModel::InvalidFile;
    }
    return PhotoDraftViewModel::NoError;
}

} // namespace

// The address serves as the provider key: no two living drafts share one, so several drafts can
// use one provider side by side.
PhotoDraftViewModel::PhotoDraftViewModel(PostType postType, const ImageProviderPtr& imageProvider,
                                         QObject* parent)
    : QObject(parent), postType_(postType), id_(QString::number(reinterpret_cast<quintptr>(this))),
      imageProvider_(imageProvider)
{
}

PhotoDraftViewModel::PhotoDraftViewModel(PostType postType,
                                         const boost::shared_ptr<ic::Publication>& publication,
                                         const ImageProviderPtr& imageProvider, QObject* parent)
    : PhotoDraftViewModel(postType, imageProvider, parent)
{
    if (!publication)
        return;
    // Only the path is kept; image_ stays null, and isReady relies on the path.
    storedPath_ = QString::fromStdString(publication->GetPath());
    status_ = statusOf(publication->GetStatus());
}

PhotoDraftViewModel::~PhotoDraftViewModel()
{
    // The provider may outlive the draft, and a later draft at the same address would find the old
    // pixmap under its id.
    if (imageProvider_)
        imageProvider_->removePixmap(id_);
}

// Without a stored path the URL names the provider's entry, even while no photo is there. It stays
// the same from one new photo to the next, so a change shows only through imageChanged.
QString PhotoDraftViewModel::imagePath() const
{
    if (!storedPath_.isEmpty())
        return Base::Qml::PhotoFileProvider::urlOf(storedPath_);
    return kProviderPrefix + id_;
}

double PhotoDraftViewModel::maxSupportedAspect() const
{
    return postType_ == PostType::FeedPhoto ? 1.262 : std::numeric_limits<double>::max();
}

double PhotoDraftViewModel::minSupportedAspect() const
{
    return postType_ == PostType::FeedPhoto ? 0.519 : 0.001;
}

const QStringList& PhotoDraftViewModel::acceptedSuffixes()
{
    static const QStringList suffixes =
        getQtSupportedFormats({"jpg", "jpeg", "png", "tiff", "bmp", "webp", "tif", "svg"});
    return suffixes;
}

QString PhotoDraftViewModel::imageFilesFilter()
{
    static const QString filter = []
    {
        QStringList patterns;
        for (const QString& suffix : acceptedSuffixes())
            patterns.append(QStringLiteral("*.") + suffix);
        return patterns.join(QLatin1Char(' '));
    }();
    return filter;
}

// A missing, non-numeric, zero or negative setting falls back to the default. It is read at each
// call, so a change counts from the next file on.
qint64 PhotoDraftViewModel::maxPixels()
{
    bool ok = false;
    const qint64 value = QSettings().value(QStringLiteral("Limits/maxPhotoPixels")).toLongLong(&ok);
    return ok && value > 0 ? value : kDefaultMaxPixels;
}

// Loading does not count: a previous photo stays ready until finishLoad replaces it.
bool PhotoDraftViewModel::isReady() const
{
    return !image_.isNull() || !storedPath_.isEmpty();
}

void PhotoDraftViewModel::setError(Error error)
{
    error_ = error;
    emit errorChanged();
}

// The order decides which error is named: a directory is NotAFile, a missing or unreadable path
// InvalidFile, and the size comes last. The suffix is compared in lower case, so IMG.JPG is looked
// up as jpg.
bool PhotoDraftViewModel::checkImagePath(const QString& path)
{
    error_ = NoError;
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        error_ = NotAFile;
    else if (!info.isFile() || !info.isReadable())
        error_ = InvalidFile;
    else if (!acceptedSuffixes().contains(info.suffix().toLower()))
        error_ = UnsupportedFormat;
    else if (info.size() > kMaxImgSize)
        error_ = BigFile;
    emit errorChanged();
    return error_ == NoError;
}

// True means only that a load has started; whether the photo is accepted shows later, in
// finishLoad. An empty path changes nothing.
bool PhotoDraftViewModel::setImage(const QString& path)
{
    if (path.isEmpty())
        return false;
    if (!checkImagePath(path))
    {
        // An earlier load may still be running; its result would otherwise arrive later and
        // replace the error just set.
        cancelLoad();
        return false;
    }
    // Both values are copied into the task, which must not reach into the draft: it may have
    // changed or be gone by then.
    const qint64 limit = maxPixels();
    const PostType postType = postType_;
    startLoad([path, limit, postType] { return loadFile(path, limit, postType); });
    return true;
}

bool PhotoDraftViewModel::setImageUrl(const QUrl& url)
{
    if (!url.isLocalFile())
        return false;
    return setImage(url.toLocalFile());
}

bool PhotoDraftViewModel::setImage(const QImage& source)
{
    if (source.isNull())
        return false;
    setError(NoError);
    const PostType postType = postType_;
    startLoad([source, postType] { return loadPicture(source, postType); });
    return true;
}

PhotoDraftViewModel::Loaded PhotoDraftViewModel::loadFile(const QString& path, qint64 maxPixels,
                                                          PostType postType)
{
    // A plain JPEG photo goes through row by row, never held whole.
    PhotoCodec::Recoded recoded;
    // Only NotHandled and Undecodable go on to decoding the photo whole. TooManyPixels is final,
    // as the same limit applies to Qt's reader below.
    switch (PhotoCodec::recode(path, maxPixels, recoded))
    {
    case PhotoCodec::Result::Done:
        return checked(std::move(recoded.jpeg), std::move(recoded.preview), recoded.size, postType);
    case PhotoCodec::Result::TooManyPixels:
        return {};
    case PhotoCodec::Result::NotHandled:
    case PhotoCodec::Result::Undecodable:
        // Qt's reader has the last word on what it can decode.
        break;
    }
    // Opened only as a regular file: the path may have become a FIFO since
    // it was checked.
    QFile file;
    if (!Base::FileSystem::openRegularFile(file, path))
    {
        Loaded refused;
        const QFileInfo info(path);
        refused.error = info.exists() && !info.isFile() ? NotAFile : InvalidFile;
        return refused;
    }
    QImageReader reader(&file);
    // Turns the picture by its EXIF orientation, one of the cases recode leaves to this path.
    reader.setAutoTransform(true);
    // The header alone first: a photo too large to hold is refused before a
    // single pixel is decoded.
    const QSize size = reader.size();
    if (!size.isValid() || qint64(size.width()) * size.height() > maxPixels)
        return {};
    // A second limit, for this path alone: a photo decoded whole needs memory for all its pixels
    // at once, while recode works row by row and is bound by maxPixels only.
    if (qint64(size.width()) * size.height() > kMaxDecodedPixels)
    {
        Loaded refused;
        refused.error = TooLarge;
        return refused;
    }
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    return loadPicture(image, postType);
}

// JPEG has no transparency, so a picture with an alpha channel is laid over white first:
// half-transparent black comes out mid-grey rather than black.
PhotoDraftViewModel::Loaded PhotoDraftViewModel::loadPicture(const QImage& source, PostType postType)
{
    QImage picture = source;
    if (source.hasAlphaChannel())
    {
        picture = QImage(source.size(), source.format());
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        painter.drawImage(0, 0, source);
    }
    return checked(encodeJpeg(picture), PhotoCodec::preview(picture), picture.size(), postType);
}

// Only InvalidFile drops the photo. With UnsupportedAspect both the error and the photo are passed
// on, so that it can still be cropped.
PhotoDraftViewModel::Loaded PhotoDraftViewModel::checked(std::vector<unsigned char> jpeg, QImage shown,
                                                         QSize size, PostType postType)
{
    Loaded loaded;
    loaded.error = ruleErrorOf(jpeg, postType);
    if (loaded.error == InvalidFile)
        return loaded;
    loaded.shown = std::move(shown);
    loaded.size = size;
    loaded.jpeg = std::move(jpeg);
    return loaded;
}

// Each load gets the next number. If load 1 delivers after load 2 has started, generation_ is
// already 2 and finishLoad drops the older result.
void PhotoDraftViewModel::startLoad(std::function<Loaded()> load)
{
    const quint64 generation = ++generation_;
    setLoading(true);
    const auto deliver = Base::Dispatch::executableInContextThread(this, [this, generation](Loaded& loaded)
                                                                   { finishLoad(generation, loaded); });
    Base::Pool::start([load = std::move(load), deliver] { deliver(load()); });
}

void PhotoDraftViewModel::finishLoad(quint64 generation, Loaded& loaded)
{
    // An outdated result must not end the loading state either: that belongs to the newer load.
    if (generation != generation_)
        return;
    setError(loaded.error);
    // A refused photo leaves the one already in the draft in place, with the new error beside it.
    if (loaded.error != InvalidFile && loaded.error != NotAFile && loaded.error != TooLarge)
        take(std::move(loaded.shown), loaded.size, std::move(loaded.jpeg));
    // Last, so that a view sees the photo as the loading ends.
    setLoading(false);
}

// The running task is not stopped; raising the number makes its result outdated.
void PhotoDraftViewModel::cancelLoad()
{
    ++generation_;
    setLoading(false);
}

void PhotoDraftViewModel::setLoading(bool loading)
{
    if (loading == loading_)
        return;
    loading_ = loading;
    emit loadingChanged();
}

void PhotoDraftViewModel::take(QImage shown, QSize size, std::vector<unsigned char> jpeg)
{
    // Asked before the path and the picture change, so that imageChanged can tell whether this
    // photo replaced another.
    const bool wasReady = isReady();
    storedPath_.clear();
    // The photo's full size, not that of shown: a 4000 x 3000 photo has a 1000 x 750 preview.
    imageSize_ = size;
    jpeg_ = std::move(jpeg);
    if (imageProvider_)
    {
        // On the raster platforms the pixmap and the draft's picture then
        // share one buffer.
        const QPixmap pixmap = QPixmap::fromImage(std::move(shown));
        image_ = pixmap.toImage();
        imageProvider_->updatePixmap(id_, pixmap);
    }
    else
        image_ = std::move(shown);
    status_ = Model::Publication::None;
    emit statusChanged();
    emit imageChanged(wasReady);
}

bool PhotoDraftViewModel::setFromClipboard()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return false;
    // A copied file wins over picture data, and if setImage refuses it the data is not tried. A
    // web address is not local and falls through to the picture.
    if (data->hasUrls() && !data->urls().isEmpty() && data->urls().first().isLocalFile())
        return setImage(data->urls().first().toLocalFile());
    if (data->hasImage())
        return setImage(qvariant_cast<QImage>(data->imageData()));
    return false;
}

void PhotoDraftViewModel::setTransform(int rotation, uint xOffset, uint yOffset, uint width, uint height)
{
    // createCrop takes the size before the offsets, the reverse of this function's order.
    transform_ = ic::ImageTransform::createCrop(rotation, width, height, xOffset, yOffset);
}

void PhotoDraftViewModel::reset()
{
    // Comes first, or a load still running would fill the emptied draft again.
    cancelLoad();
    error_ = NoError;
    status_ = Model::Publication::None;
    transform_.reset();
    image_ = QImage();
    imageSize_ = QSize();
    // The photo's JPEG goes with the draft: clear() would keep its buffer
    // until the next photo, a whole photo held for a closed editor.
    std::vector<unsigned char>().swap(jpeg_);
    storedPath_.clear();
    if (imageProvider_)
        imageProvider_->removePixmap(id_);
    emit imageChanged(false);
    emit errorChanged();
    emit statusChanged();
}

// A stored file goes by its path; otherwise the full-size JPEG is copied in, not the preview.
// Without a transform set, an automatic crop is used.
ic::PublicationParameters PhotoDraftViewModel::sdkPublication() const
{
    ic::PublicationParameters parameters;
    if (!storedPath_.isEmpty())
        parameters.path = storedPath_.toStdString();
    else
        parameters.data = jpeg_;
    parameters.transform = transform_ ? transform_ : ic::ImageTransform::createCropAuto(0);
    return parameters;
}

} // namespace ViewModel
