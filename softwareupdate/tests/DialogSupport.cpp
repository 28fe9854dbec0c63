/*
 * Lets a test get past code that blocks in a modal message box, and records links instead of
 * opening them. A test calls answerNextBox before the code under test; a timer then waits for the
 * box, copies what it shows and lets the test's function answer it. CapturedLinks takes over the
 * desktop's URL handling while it exists.
 */
#include "DialogSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace SoftwareUpdate
{
namespace test
{

namespace
{
// More than the web schemes, so that a link which ought to be refused shows up in urls if it gets
// this far.
const char* const kSchemes[] = {"http", "https", "mailto", "file", "ftp"};
} // namespace

void answerNextBox(SeenBox& seen, std::function<void(QMessageBox*)> act)
{
    // Runs inside the box's own event loop; until the box is up, it asks again
    // on the next pass of that loop.
    auto* probe = new QTimer(qApp);
    // Interval 0 fires once per pass of whichever event loop is running. The caller's seen is held
    // by reference and must live until the box has been answered.
    probe->setInterval(0);
    QObject::connect(probe, &QTimer::timeout, probe,
                     [probe, &seen, act]
                     {
                         auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                         if (!box || !box->isVisible())
                             return;
                         // Stopped before act runs, so the probe cannot answer twice. It is
                         // deleted later because this code runs inside its own signal.
                         probe->stop();
                         probe->deleteLater();
                         seen.shown = true;
                         seen.windowTitle = box->windowTitle();
                         seen.text = box->text();
                         seen.informativeText = box->informativeText();
                         for (QAbstractButton* button : box->buttons())
                             seen.buttons << button->text();
                         if (box->defaultButton())
                             seen.defaultButton = box->defaultButton()->text();
                         if (box->escapeButton())
                             seen.escapeButton = box->escapeButton()->text();
                         seen.width = box->width();
                         // Comes last because act usually ends the box, and everything to be
                         // recorded has to be read while it is still up.
                         act(box);
                     });
    probe->start();
}

CapturedLinks::CapturedLinks()
{
    // Qt calls the handler by name, so "open" must remain a slot that takes one QUrl.
    for (const char* scheme : kSchemes)
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
}

CapturedLinks::~CapturedLinks()
{
    for (const char* scheme : kSchemes)
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
}

} // namespace test
} // namespace SoftwareUpdate
