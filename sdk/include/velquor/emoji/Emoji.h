#pragma once

// The emoji catalogue with Qt strings: the picker's table, its sections and
// sprite pictures, the recogniser over QChar ranges and legacy keys.

#include <string>
#include <vector>

#include <QChar>
#include <QString>
#include <QtGlobal>

class QPixmap;

namespace velquor::Emoji
{

// Picker sections.
enum Section : int
{
    People = 0,
    Nature = 1,
    Food = 2,
    Activity = 3,
    Travel = 4,
    Objects = 5,
    Symbols = 6,
};

// One entry of the table. Its text refers to constant data and stays valid
// for the whole run; entries never move once built.
struct One
{
    QString text;
    quint16 column;
    quint16 row;
    bool postfixed;
    bool colorable;
    const One* base; // the base emoji of a skin-tone variant, else null

    int index() const;
    // 5 for a colourable base and for its variants, else 0.
    int variantsCount() const;
    // 0 is the base emoji, 1 to 5 its skin tones; this entry for any other.
    const One* variant(int index) const;
    int variantIndex(const One* other) const;

    // A new 22 x 22 pixmap of the emoji from the sprite sheet; GUI thread.
    QPixmap emojiDraw() const;

    // The text a legacy 64-bit key packs, and the entry that begins it.
    static QString IdFromOldKey(quint64 key);
    static const One* FromOldKey(quint64 key);

    static const One* Find(const QChar* begin, const QChar* end, int* length = nullptr);
    static const One* Find(const QString& text, int* length = nullptr);
};

// Builds the table once; safe to call from several threads.
void Init();

// The entry at a table index; null outside the built table.
const One* ByIndex(int index);

// Base emoji of a section or of all sections, in table order. They build
// the table first.
int GetSectionCount(Section section);
std::vector<const One*> GetSection(Section section);
std::vector<const One*> GetAllEmoji();

// The longest table emoji at begin (one U+FE0F accepted after every code
// unit) or null; its length in code units goes to *length when not null.
const One* FindImpl(const QChar* begin, const QChar* end, int* length);

// The emoji that an ASCII emoticon at begin stands for, or null.
const One* FindReplace(const QChar* begin, const QChar* end, int* length);

// The emoji of a UTF-8 text in order, each as its table text in UTF-8.
// Throws std::runtime_error before Init.
std::vector<std::string> splitEmoji(const std::string& utf8);

} // namespace velquor::Emoji

// Register and unregister the sprite sheet's resource set "emoji".
int qInitResources_emoji();
int qCleanupResources_emoji();
