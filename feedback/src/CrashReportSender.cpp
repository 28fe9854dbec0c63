/*
 * Offers to send the report of an earlier crash. When a dump exists, check() asks the user in a
 * modal box and, on Send, passes the dump's text to Communication::reportProblem. Sent or not, the
 * dump then goes to backup(), the last step of the dialog path.
 */
#include "Feedback/CrashReportSender.h"

#include <exception>

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTextStream>

#include "Base/CrashReport.h"
#include "Base/Log.h"
#include "Feedback/Communication.h"

namespace Feedback
{
namespace Windows
{

void WinCoreDumpSender::check()
{
    try
    {
        if (!Base::Windows::WinCoreDump::exists())
            return;

        QMessageBox box(QMessageBox::Warning, QString(),
                        tr("The application quit unexpectedly.\nPlease send us report and we'll try to solve "
                           "this problem."),
                        QMessageBox::NoButton, QApplication::activeWindow());
        //: Send application crush report.
        QPushButton* send = box.addButton(tr("Send"), QMessageBox::AcceptRole);
        box.addButton(tr("Cancel"), QMessageBox::RejectRole);
        box.setDefaultButton(send);
        // Blocks until the user answers. Escape or closing the box counts as Cancel, the button
        // with the reject role.
        box.exec();

        if (box.clickedButton() == send)
        {
            // Its scope closes the file before backup() runs. A dump that can't be opened sends
            // nothing, yet backup() still follows.
            QFile file(Base::Windows::WinCoreDump::path());
            if (file.open(QIODevice::ReadOnly | QIODevice::Text))
            {
                QTextStream in(&file);
                in.setCodec("UTF-8");
                Communication::reportProblem(QStringLiteral("Application quit unexpectedly"), in.readAll());
            }
        }
        Base::Windows::WinCoreDump::backup();
    }
    catch (const std::exception& e)
    {
        Base::Log::error(QStringLiteral("WinCoreDumpSender"),
                         QStringLiteral("check() : %1").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace Windows
} // namespace Feedback
