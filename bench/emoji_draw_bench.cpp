// First drawing of the picker's base emoji: from the sprite sheet with
// emojiDraw against QPainter::drawText in Noto Color Emoji into 22 x 22
// pixmaps. Both are first calls (sheet decoding, font loading included),
// so each runs once, in its own process:
//   emoji_draw_bench sheet | text [font file]

#include <velquor/emoji/Emoji.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool sheet = argc < 2 || std::strcmp(argv[1], "text") != 0;
    const char* fontFile = argc > 2 ? argv[2] : "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
    velquor::Emoji::Init();
    const auto picker = velquor::Emoji::GetAllEmoji();

    std::vector<QPixmap> drawn;
    drawn.reserve(picker.size());
    const auto start = std::chrono::steady_clock::now();
    if (sheet)
    {
        for (const velquor::Emoji::One* one : picker)
            drawn.push_back(one->emojiDraw());
    }
    else
    {
        QFont font(
            QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(fontFile)).value(0));
        font.setPixelSize(18);
        for (const velquor::Emoji::One* one : picker)
        {
            QPixmap pixmap(22, 22);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setFont(font);
            painter.drawText(QRectF(0, 0, 22, 22), Qt::AlignCenter, one->text);
            painter.end();
            drawn.push_back(pixmap);
        }
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s: %zu emoji drawn in %.1f ms\n", sheet ? "emojiDraw" : "drawText", drawn.size(), ms);
    return 0;
}
