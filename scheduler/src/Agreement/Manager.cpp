/*
 * Decides whether the user has agreed to a given version of a document. A stored acceptance
 * answers at once; otherwise the document is looked up and shown in a dialog that blocks the
 * caller until it is closed. Only an acceptance is stored.
 */
#include "Scheduler/Agreement/Manager.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QWindow>

#include <Base/Log.h>

#include "Scheduler/Agreement/AgreementView.h"

namespace Agreement
{

QString Manager::settingsKey(const QString& document, unsigned version)
{
    // "terms" in version 2 gives "Agreement/terms_v2", so a raised version finds no stored answer
    // and asks again.
    return QStringLiteral("Agreement/%1_v%2").arg(document).arg(version);
}

QString Manager::findDocument(const QString& document, const QStringList& folders)
{
    for (const QString& folder : folders)
    {
        const QDir dir(folder);
        if (!dir.exists())
            continue;
        // Folder order counts before name: "terms" in the first folder wins over "terms.txt" in
        // the second.
        for (const QString& name : {document + QStringLiteral(".txt"), document})
        {
            const QFileInfo file(dir.filePath(name));
            if (file.isFile())
                return file.filePath();
        }
    }
    return QString();
}

bool Manager::validate(const QString&, const QString& document, unsigned version, const QStringList& folders)
{
    const QString key = settingsKey(document, version);
    if (QSettings().value(key, false).toBool())
        return true;

    const QString path = findDocument(
        document, folders.isEmpty() ? QStringList{QCoreApplication::applicationDirPath()} : folders);
    // No document means nothing to ask: the caller may go on, but nothing is stored, so the next
    // call searches again.
    if (path.isEmpty())
    {
        Base::Log::write(QStringLiteral("Agreement not found"), Base::Log::InfoLevel);
        return true;
    }

    AgreementView dialog(path, QApplication::activeWindow());
    dialog.setWindowModality(Qt::WindowModal);
    if (!QApplication::activeWindow())
    {
        // Without an active widget window the dialog has no parent to centre on, so it is placed
        // by hand; at 540 x 420 its corner lies 269 left of and 209 above the window's centre.
        QWindow* window =
            QGuiApplication::focusWindow() ? QGuiApplication::focusWindow() : QGuiApplication::modalWindow();
        if (window)
            dialog.move(window->geometry().center() -
                        QPoint((dialog.width() - 1) / 2, (dialog.height() - 1) / 2));
    }
    if (dialog.exec() == QDialog::Accepted)
    {
        QSettings().setValue(key, true);
        Base::Log::write(QStringLiteral("Agreement accepted"), Base::Log::InfoLevel);
        return true;
    }
    Base::Log::write(QStringLiteral("Agreement rejected"), Base::Log::InfoLevel);
    return false;
}

} // namespace Agreement
