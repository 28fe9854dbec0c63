#include "Base/Graphics.h"

#include <algorithm>
#include <iterator>

#include <QPainter>

namespace Base
{
namespace Graphics
{

QString deviceDependentResource(const QString& name, double scale)
{
    if (!(scale > 1.0))
        return name;
    QString result = name;
    result.replace(QLatin1String(".png"), QLatin1String("@2x.png"), Qt::CaseInsensitive);
    result.replace(QLatin1String(".gif"), QLatin1String("@2x.gif"), Qt::CaseInsensitive);
    return result;
}

bool isJpeg(const std::vector<unsigned char>& data)
{
    if (data.size() < 5 || data[0] != 0xFF || data[1] != 0xD8 || data[2] != 0xFF)
        return false;
    // The start-of-image marker is followed by any marker (JFIF's APP0, the
    // APP1 of EXIF photos, a table or a frame header), or by 0x01 as the
    // program always accepted.
    const unsigned char marker = data[3];
    return marker == 0x01 || (marker >= 0xC0 && marker <= 0xFE);
}

bool isPng(const std::vector<unsigned char>& data)
{
    static const unsigned char signature[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (data.size() < 9)
        return false;
    return std::equal(std::begin(signature), std::end(signature), data.begin());
}

QPixmap deviceDependentPixmap(const QString& name)
{
    const QSize size = QPixmap(name).size();
    // QIcon picks up "name@2x.ext" beside the file by itself.
    const QIcon icon(name);
    return icon.pixmap(size, QIcon::Normal, QIcon::Off);
}

QPixmap colorOverlay(const QPixmap& pixmap, QColor color)
{
    QPixmap result = pixmap.copy();
    if (result.isNull())
        return result;
    QPainter painter(&result);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    painter.end();
    return result;
}

QIcon colorOverlay(const QIcon& icon, QColor color)
{
    QIcon result;
    for (const QSize& size : icon.availableSizes(QIcon::Normal, QIcon::Off))
        result.addPixmap(colorOverlay(icon.pixmap(size, QIcon::Normal, QIcon::Off), color), QIcon::Normal,
                         QIcon::Off);
    return result;
}

} // namespace Graphics
} // namespace Base
