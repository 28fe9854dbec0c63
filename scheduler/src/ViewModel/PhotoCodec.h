#pragma once

// The JPEG work of a photo draft on libjpeg directly. A plain JPEG photo is
// decoded and encoded again row by row, never held whole: a 12-megapixel
// picture would be 48 MB of fresh memory, and touching it cost more than the
// two codecs. The preview for the views is gathered from the same rows.

#include <cstdint>
#include <vector>

#include <QImage>
#include <QSize>
#include <QString>

namespace ViewModel
{
namespace PhotoCodec
{

// The preview's longest side at most; the crop view shows the photo at up to
// twice its 525-pixel area.
constexpr int kPreviewSide = 1200;

enum class Result
{
    Done,
    // Not a photo this path takes (another colour model, an EXIF turn): the
    // caller decodes it whole.
    NotHandled,
    TooManyPixels,
    Undecodable,
};

struct Recoded
{
    std::vector<unsigned char> jpeg;
    // The photo shrunk by a whole factor to fit kPreviewSide, Format_RGB32.
    QImage preview;
    QSize size;
};

// The file re-encoded at the quality Qt's writer uses, with its ICC profile,
// when it is a three-channel JPEG without an EXIF orientation other than 1.
// Photos of more than maxPixels are refused from their header.
Result recode(const QString& path, std::int64_t maxPixels, Recoded& out);

// The picture shrunk by the same whole factor as a recoded photo would be;
// the picture itself when it fits.
QImage preview(const QImage& picture);

} // namespace PhotoCodec
} // namespace ViewModel
