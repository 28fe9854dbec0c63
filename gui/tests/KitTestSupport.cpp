/*
 * Lets a test answer modal dialogs that block it, and writes QML text to files. An answer polls
 * with one timer until a visible modal widget appears, takes it, and then starts a second timer
 * that rejects unexpected ones. The answers alive share one list in order of creation, from which
 * each works out whether a widget is its own to take. The timers need a running event loop, which
 * the dialog under test provides.
 */
#include "KitTestSupport.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

namespace Gui
{
namespace test
{

struct ModalAnswer::Impl
{
    // Looks for the modal widget until it is answered.
    QTimer waiting;
    // Refuses further ones from then on: a timer does not fire again while
    // its own slot runs, and the answer may run a nested loop.
    QTimer guard;
    bool answered = false;
    // Turns null by itself when the widget is destroyed, so it can be compared later without
    // touching a dead widget.
    QPointer<QWidget> taken;
};

namespace
{

// The answers alive, oldest first.
std::vector<ModalAnswer::Impl*>& liveAnswers()
{
    static std::vector<ModalAnswer::Impl*> all;
    return all;
}

QWidget* shownModal()
{
    QWidget* modal = QApplication::activeModalWidget();
    // A modal widget that is not visible yet counts as none; the next tick looks again.
    return modal && modal->isVisible() ? modal : nullptr;
}

// Whether another answer has taken the widget or will take the next one.
bool expected(const ModalAnswer::Impl* self, const QWidget* modal)
{
    for (const ModalAnswer::Impl* other : liveAnswers())
        if (other != self && (!other->answered || other->taken.data() == modal))
            return true;
    return false;
}

} // namespace

ModalAnswer::ModalAnswer(std::function<void(QWidget*)> answer) : d(new Impl)
{
    // The lambdas hold the Impl and not the ModalAnswer. The timers belong to the Impl, so they
    // stop with it.
    Impl* impl = d.get();
    liveAnswers().push_back(impl);
    d->waiting.setInterval(5);
    QObject::connect(&d->waiting, &QTimer::timeout,
                     [impl, answer]
                     {
                         QWidget* modal = shownModal();
                         if (!modal)
                             return;
                         // An older answer still waiting takes this one.
                         for (const Impl* other : liveAnswers())
                         {
                             // The list runs from oldest to newest, so the search ends at this
                             // answer and newer ones do not hold it back. With two waiting, the
                             // second returns here until the first is answered.
                             if (other == impl)
                                 break;
                             if (!other->answered)
                                 return;
                         }
                         // The state is complete before the answer runs, since a nested event loop
                         // inside it can already fire the guard and the timers of other answers.
                         impl->waiting.stop();
                         impl->answered = true;
                         impl->taken = modal;
                         impl->guard.start();
                         answer(modal);
                     });
    d->guard.setInterval(5);
    QObject::connect(&d->guard, &QTimer::timeout,
                     [impl]
                     {
                         QWidget* modal = shownModal();
                         // Left alone are the widget this answer took and one that another answer
                         // has taken or still waits for.
                         if (!modal || modal == impl->taken.data() || expected(impl, modal))
                             return;
                         QString what = QString::fromLatin1(modal->metaObject()->className()) + " \"" +
                                        modal->windowTitle() + '"';
                         if (auto* box = qobject_cast<QMessageBox*>(modal))
                             what += ": " + box->text();
                         // Records the failure without leaving the function, so the window is
                         // still closed below.
                         ADD_FAILURE() << "a further modal window: " << what.toStdString();
                         // A dialog is rejected so that its own event loop ends with a refusal;
                         // another widget can only be closed.
                         if (auto* dialog = qobject_cast<QDialog*>(modal))
                             dialog->reject();
                         else
                             modal->close();
                     });
    d->waiting.start();
}

ModalAnswer::~ModalAnswer()
{
    auto& all = liveAnswers();
    // Leaves the list before the Impl is destroyed, so other answers do not read a dangling
    // pointer.
    all.erase(std::remove(all.begin(), all.end(), d.get()), all.end());
}

bool ModalAnswer::answered() const
{
    return d->answered;
}

QString qmlFile(const QString& name, const QByteArray& text)
{
    static QTemporaryDir folder;
    const QString path = folder.filePath(name);
    QFile file(path);
    // An empty result tells the caller that the file could not be opened. A name used before is
    // overwritten.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(text);
    return QUrl::fromLocalFile(path).toString();
}

} // namespace test
} // namespace Gui
