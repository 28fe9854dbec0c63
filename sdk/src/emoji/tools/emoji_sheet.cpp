// Renders the emoji sprite sheet as PNG; scripts/emoji-sheet turns it into
// the lossless WebP that the resource set carries.
//   emoji_sheet <font file> <output.png>

#include <cstdio>

#include <QGuiApplication>
#include <QStringList>

#include <velquor/emoji/EmojiNative.h>

#include "EmojiRender.h"

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: emoji_sheet <font file> <output.png>\n");
        return 2;
    }
    const QFont font = velquor::Emoji::render::loadFont(QString::fromLocal8Bit(argv[1]));
    if (font.family().isEmpty())
    {
        std::fprintf(stderr, "emoji_sheet: cannot load the font %s\n", argv[1]);
        return 1;
    }
    // The native table: the sheet must not need the sheet to be built.
    velquor::Emoji::native::Init();
    QStringList texts;
    for (int i = 0; const auto* one = velquor::Emoji::native::ByIndex(i); ++i)
        texts << QString::fromUtf16(one->text.data(), static_cast<int>(one->text.size()));
    const QImage sheet = velquor::Emoji::render::renderSheet(texts, font);
    if (!sheet.convertToFormat(QImage::Format_ARGB32).save(QString::fromLocal8Bit(argv[2]), "PNG"))
    {
        std::fprintf(stderr, "emoji_sheet: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
