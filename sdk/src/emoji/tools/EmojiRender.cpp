#include "EmojiRender.h"

#include <algorithm>
#include <cmath>

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>

namespace velquor::Emoji::render
{

QFont loadFont(const QString& fontFile)
{
    const int id = QFontDatabase::addApplicationFont(fontFile);
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    QFont font(families.value(0));
    font.setPixelSize(kStrikePixelSize);
    return font;
}

QImage renderCell(const QString& tableText, const QFont& font)
{
    // The font has no glyph for U+FE0F, so Qt would shape it with a fallback
    // font and break the sequence in two; its ligatures are made without it.
    QString text = tableText;
    text.remove(QChar(0xFE0F));
    const QFontMetricsF metrics(font);
    const qreal width = std::max<qreal>(1, metrics.horizontalAdvance(text));
    const qreal height = std::max<qreal>(1, metrics.height());
    QImage full(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)),
                QImage::Format_ARGB32_Premultiplied);
    full.fill(Qt::transparent);
    QPainter painter(&full);
    painter.setFont(font);
    painter.drawText(QPointF(0, metrics.ascent()), text);
    painter.end();

    // The whole line box keeps its aspect, so sequences the font cannot
    // join shrink rather than spill out of the cell.
    const qreal scale = std::min(kCell / width, kCell / height);
    const int w = std::max(1, static_cast<int>(std::lround(width * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(height * scale)));
    const QImage small = full.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage cell(kCell, kCell, QImage::Format_ARGB32_Premultiplied);
    cell.fill(Qt::transparent);
    painter.begin(&cell);
    painter.drawImage(QPoint((kCell - w) / 2, (kCell - h) / 2), small);
    painter.end();
    return cell;
}

QImage renderSheet(const QStringList& texts, const QFont& font)
{
    const int rows = (static_cast<int>(texts.size()) + kColumns - 1) / kColumns;
    QImage sheet(kColumns * kCell, rows * kCell, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (int i = 0; i < texts.size(); ++i)
        painter.drawImage(QPoint(i % kColumns * kCell, i / kColumns * kCell), renderCell(texts[i], font));
    painter.end();
    return sheet;
}

} // namespace velquor::Emoji::render
