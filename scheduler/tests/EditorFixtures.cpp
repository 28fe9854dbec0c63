/*
 * Builds small pictures and raw JPEG and PNG bytes for the editor tests, and drives photo loads to
 * their end. The byte helpers in the unnamed namespace assemble headers and chunks that are joined
 * by hand around Qt's own JPEG output or in place of a real PNG. The setImage overloads mostly go
 * through taken(), which starts a load, waits in waitLoaded() and judges the outcome by the
 * draft's signals.
 */
#include "EditorFixtures.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QFile>
#include <QImageWriter>
#include <QPainter>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtEndian>

#include <Base/NotifyList.h>
#include <Base/Pool.h>

#include "Scheduler/ViewModel/AddPostViewModel.h"
#include "Scheduler/ViewModel/AddStoryViewModel.h"
#include "Scheduler/ViewModel/PhotoDraftViewModel.h"
#include "TestSupport.h"

namespace SchedulerTest
{

namespace
{

// Bitwise CRC-32 as PNG chunks need it, lowest bit first.
quint32 crc32(const QByteArray& bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char c : bytes)
    {
        crc ^= static_cast<quint8>(c);
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bigEndian(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

QByteArray pngChunk(const QByteArray& type, const QByteArray& data)
{
    // The length counts the data alone, while the checksum covers type and data: an empty IEND has
    // length 0 but still a CRC over its four letters.
    return bigEndian(static_cast<quint32>(data.size())) + type + data + bigEndian(crc32(type + data));
}

QByteArray bigEndian16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

} // namespace

QImage twoColourImage(int width, int height, QColor left, QColor right)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height, left);
    // The right part takes the odd column: width 5 gives 2 and 3.
    painter.fillRect(width / 2, 0, width - width / 2, height, right);
    return image;
}

bool writeImage(const QImage& image, const QString& path, const char* format)
{
    QImageWriter writer(path, format);
    return writer.write(image);
}

QByteArray jpegBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "jpg").write(image);
    return bytes;
}

bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray jpegWithOrientation(const QImage& image, int orientation)
{
    // Big-endian TIFF with one IFD entry: Orientation (0x0112), SHORT, 1.
    QByteArray tiff = QByteArray("MM\0\x2a", 4) + bigEndian(8) + bigEndian16(1) + bigEndian16(0x0112) +
                      bigEndian16(3) + bigEndian(1) + bigEndian16(static_cast<quint16>(orientation)) +
                      bigEndian16(0) + bigEndian(0);
    // The explicit sizes keep the zero bytes inside the literals, which would otherwise end the
    // string.
    const QByteArray exif = QByteArray("Exif\0\0", 6) + tiff;
    // A segment's length includes its own two bytes but not the marker: 6 + 26 bytes of EXIF give
    // 34.
    const QByteArray app1 =
        QByteArray("\xff\xe1", 2) + bigEndian16(static_cast<quint16>(exif.size() + 2)) + exif;
    const QByteArray jpeg = jpegBytes(image);
    // The segment goes right after the two-byte start-of-image marker, before everything Qt wrote.
    return jpeg.left(2) + app1 + jpeg.mid(2);
}

QByteArray pngHeaderOnly(quint32 width, quint32 height)
{
    const QByteArray header = bigEndian(width) + bigEndian(height) + QByteArray("\x08\x06\0\0\0", 5);
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) +
           pngChunk("IDAT", QByteArray("\x78\x9c\x03\0\0\0\0\x01", 8)) + pngChunk("IEND", QByteArray());
}

bool waitLoaded(ViewModel::PhotoDraftViewModel& draft)
{
    QSignalSpy changed(&draft, &ViewModel::PhotoDraftViewModel::loadingChanged);
    // One deadline for the whole loop, so repeated signals don't each start a new kTimeout.
    const QDeadlineTimer deadline(kTimeout);
    while (draft.isLoading())
    {
        if (!changed.wait(int(deadline.remainingTime())))
            return false;
    }
    return true;
}

bool waitLoaded(const ViewModel::AddStoryViewModel& editor)
{
    // Drafts are waited for in turn, each with its own kTimeout; null ones are skipped.
    for (int i = 0; i < editor.drafts()->count(); ++i)
    {
        const auto draft = editor.draftAt(i);
        if (draft && !waitLoaded(*draft))
            return false;
    }
    return true;
}

bool taken(ViewModel::PhotoDraftViewModel& draft, const std::function<bool()>& start)
{
    // The spy must exist before start() runs, or a change emitted during it would be missed. A
    // load that ends without imageChanged counts as refused.
    QSignalSpy changed(&draft, &ViewModel::PhotoDraftViewModel::imageChanged);
    return start() && waitLoaded(draft) && !changed.isEmpty();
}

bool setImage(ViewModel::PhotoDraftViewModel& draft, const QString& path)
{
    return taken(draft, [&] { return draft.setImage(path); });
}

bool setImage(ViewModel::AddPostViewModel& editor, const QString& path)
{
    return taken(*editor.photoDraft(), [&] { return editor.setImage(path); });
}

bool setImage(ViewModel::AddStoryViewModel& editor, const QString& path)
{
    const auto last = editor.draftAt(editor.drafts()->count() - 1);
    // Without an unfilled last draft there is nothing to watch, so the editor's immediate answer
    // is returned with no wait.
    if (!last || last->isReady())
        return editor.setImage(path);
    return taken(*last, [&] { return editor.setImage(path); });
}

} // namespace SchedulerTest
