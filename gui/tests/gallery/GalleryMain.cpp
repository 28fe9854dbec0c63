// The kit's gallery: shows every control of the control library on a real
// window (under Xvfb), hovers, presses and disables each one and writes one
// sheet per page and theme, plus the About box, as PNG files into the
// folder given as the first argument. Fails when a control shows nothing.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include "Base/Qml/MetaTypeInit.h"
#include "Gui/Qml/MetaTypeInit.h"
#include "KitQmlSupport.h"

namespace
{

const char* const kStates[] = {"default", "hovered", "pressed", "disabled"};

// A settled frame, and whether the window had stopped drawing when it was
// taken (false: something on it turns for ever).
struct Settled
{
    QImage frame;
    bool quiet = false;
};

// Grabs the window once it has drawn a frame and then stopped drawing new
// ones (animations have settled), or a second after the first frame for
// controls that never stop turning. Exits when no frame comes at all. With
// an area, also once that area has looked the same for 80 ms of frames: a
// control elsewhere on the page that turns for ever (the busy indicators)
// keeps the window drawing, but not the area of the control being shot.
// Each look draws the whole window again and costs more than the wait, so
// the area is looked at from the start only on a page known to turn; on a
// quiet one only once frames have kept coming for a while.
Settled settledFrame(QQuickView& view, const QRect& area = QRect(), bool pageTurns = true)
{
    // Frames are swapped on the render thread; the clock is read here, so the
    // swaps come queued. Calls still queued after the disconnect restart a
    // clock nobody reads any more.
    const auto sinceFrame = std::make_shared<QElapsedTimer>();
    const QMetaObject::Connection swapped = QObject::connect(
        &view, &QQuickWindow::frameSwapped, &view, [sinceFrame] { sinceFrame->restart(); },
        Qt::QueuedConnection);
    view.update();
    QElapsedTimer total;
    QElapsedTimer sinceLook;
    QImage looked;
    Settled settled;
    bool areaSettled = false;
    const bool drawn = QTest::qWaitFor(
        [&]
        {
            if (!sinceFrame->isValid())
                return false;
            if (!total.isValid())
                total.start();
            settled.quiet = sinceFrame->elapsed() > 80;
            if (settled.quiet || total.elapsed() > 1000)
                return true;
            if (area.isNull() || (!pageTurns && total.elapsed() < 200) ||
                (sinceLook.isValid() && sinceLook.elapsed() < 80))
                return false;
            settled.frame = view.grabWindow();
            const QImage now = settled.frame.copy(area);
            areaSettled = !looked.isNull() && now == looked;
            looked = now;
            sinceLook.start();
            return areaSettled;
        },
        30000);
    QObject::disconnect(swapped);
    if (!drawn)
    {
        std::fprintf(stderr, "the window drew no frame within 30 s\n");
        std::exit(1);
    }
    if (!areaSettled)
        settled.frame = view.grabWindow();
    return settled;
}

bool hasContent(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

struct Shot
{
    QString title;
    QImage states[4];
    int count = 1;
};

QImage sheet(const QList<Shot>& shots, const QString& heading)
{
    const int labelWidth = 230;
    const int gap = 8;
    int width = labelWidth;
    int height = 40;
    int columnWidth = 0;
    for (const Shot& shot : shots)
    {
        columnWidth = std::max(columnWidth, shot.states[0].width());
        height += shot.states[0].height() + gap;
    }
    width += 4 * (columnWidth + gap);
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(QColor("#ffffff"));
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(13);
    painter.setFont(font);
    painter.drawText(8, 24, heading);
    for (int s = 0; s < 4; ++s)
        painter.drawText(labelWidth + s * (columnWidth + gap), 24, QString::fromLatin1(kStates[s]));
    int y = 40;
    for (const Shot& shot : shots)
    {
        painter.drawText(QRect(8, y, labelWidth - 16, shot.states[0].height()),
                         Qt::AlignVCenter | Qt::TextWordWrap, shot.title);
        for (int s = 0; s < shot.count; ++s)
            painter.drawImage(labelWidth + s * (columnWidth + gap), y, shot.states[s]);
        y += shot.states[0].height() + gap;
    }
    return image;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication::setOrganizationName(QStringLiteral("Tandrel"));
    QApplication::setApplicationName(QStringLiteral("Tandrel Scheduler"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.1"));
    QApplication application(argc, argv);
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: gui_gallery <Gallery.qml> <output folder>\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[2]);
    QDir().mkpath(output);

    KitTest::Kit kit;
    int failures = 0;
    const QStringList themes = {QStringLiteral("tandrel"), QStringLiteral("pellicor")};
    for (const QString& theme : themes)
    {
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/base/qml"));
        view.engine()->addImportPath(QStringLiteral("qrc:/gui/qml"));
        view.engine()->rootContext()->setContextProperty(QStringLiteral("themeContext"), theme);
        view.engine()->rootContext()->setContextProperty(QStringLiteral("kit"), &kit);
        view.setSource(QUrl::fromLocalFile(QString::fromLocal8Bit(argv[1])));
        if (view.status() != QQuickView::Ready)
            return 1;
        view.show();
        if (!QTest::qWaitForWindowExposed(&view))
            return 1;
        QQuickItem* root = view.rootObject();
        const int pages = root->property("pageCount").toInt();
        for (int page = 0; page < pages; ++page)
        {
            root->setProperty("page", page);
            QList<Shot> shots;
            QList<QQuickItem*> visible;
            for (QQuickItem* cell : root->findChildren<QQuickItem*>(QStringLiteral("cell")))
                if (cell->isVisible())
                    visible << cell;
            auto controlOf = [](QQuickItem* cell)
            {
                return cell->property("stateless").toBool()
                           ? nullptr
                           : qvariant_cast<QQuickItem*>(cell->property("control"));
            };
            auto areaOf = [](QQuickItem* cell)
            { return cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height())).toRect(); };
            // At rest and disabled: one frame each for the whole page.
            QTest::mouseMove(&view, QPoint(view.width() - 2, view.height() - 2));
            const Settled atRest = settledFrame(view);
            const QImage& rest = atRest.frame;
            for (QQuickItem* cell : visible)
                if (QQuickItem* control = controlOf(cell))
                    control->setEnabled(false);
            const QImage disabled = settledFrame(view).frame;
            for (QQuickItem* cell : visible)
                if (QQuickItem* control = controlOf(cell))
                    control->setEnabled(true);
            for (QQuickItem* cell : visible)
            {
                const QRect area = areaOf(cell);
                Shot shot;
                shot.title = cell->property("title").toString();
                shot.states[0] = rest.copy(area);
                if (!hasContent(shot.states[0].copy(12, 24, area.width() - 24, area.height() - 30)))
                {
                    std::fprintf(stderr, "%s: %s shows nothing\n", qPrintable(theme), qPrintable(shot.title));
                    ++failures;
                }
                if (QQuickItem* control = controlOf(cell))
                {
                    const QPoint centre =
                        control->mapToScene(QPointF(control->width() / 2, control->height() / 2)).toPoint();
                    QTest::mouseMove(&view, centre);
                    shot.states[1] = settledFrame(view, area, !atRest.quiet).frame.copy(area);
                    QTest::mousePress(&view, Qt::LeftButton, Qt::NoModifier, centre);
                    shot.states[2] = settledFrame(view, area, !atRest.quiet).frame.copy(area);
                    QTest::mouseRelease(&view, Qt::LeftButton, Qt::NoModifier, centre);
                    QTest::mouseMove(&view, QPoint(view.width() - 2, view.height() - 2));
                    shot.states[3] = disabled.copy(area);
                    shot.count = 4;
                }
                shots << shot;
            }
            const QString name = QStringLiteral("%1/%2-page%3.png").arg(output, theme).arg(page + 1);
            sheet(shots, QStringLiteral("%1, page %2").arg(theme).arg(page + 1)).save(name);
            rest.save(QStringLiteral("%1/%2-page%3-window.png").arg(output, theme).arg(page + 1));
        }
        view.hide();

        // The About box as the dialog host shows it.
        QQuickView about;
        about.engine()->addImportPath(QStringLiteral("qrc:/base/qml"));
        about.engine()->addImportPath(QStringLiteral("qrc:/gui/qml"));
        about.engine()->rootContext()->setContextProperty(QStringLiteral("themeContext"), theme);
        about.engine()->rootContext()->setContextProperty(QStringLiteral("dataContext"),
                                                          kit.about(QString()));
        about.setSource(QUrl(QStringLiteral("qrc:/gui/qml/velquor/gui/About.qml")));
        if (about.status() != QQuickView::Ready)
            return 1;
        about.show();
        if (!QTest::qWaitForWindowExposed(&about))
            return 1;
        settledFrame(about).frame.save(QStringLiteral("%1/%2-about.png").arg(output, theme));
    }
    return failures == 0 ? 0 : 1;
}
