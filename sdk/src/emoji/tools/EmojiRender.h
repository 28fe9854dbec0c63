#pragma once

// Draws one emoji the way the sprite sheet holds it: the text in the colour
// emoji font at the font's bitmap strike, scaled smoothly into a transparent
// 22 x 22 cell. Needs a QGuiApplication.

#include <QFont>
#include <QImage>
#include <QString>

namespace velquor::Emoji::render
{

constexpr int kCell = 22;
constexpr int kColumns = 40;

// Noto Color Emoji's only bitmap strike.
constexpr int kStrikePixelSize = 109;

// Loads the font file and returns it at the strike size; an empty family
// when the file cannot be loaded.
QFont loadFont(const QString& fontFile);

QImage renderCell(const QString& tableText, const QFont& font);

// The whole sheet: kColumns cells a row, as many rows as the texts need.
QImage renderSheet(const QStringList& texts, const QFont& font);

} // namespace velquor::Emoji::render
