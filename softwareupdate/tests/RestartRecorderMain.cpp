// The program as a test build for the installer run: everything as
// tandrel-scheduler does, except that the restart at the end of an install
// is written, one item a line, to the file VELQUOR_UPDATER_RESTART_RECORD
// names instead of starting the installed program.

#include <QFile>
#include <QString>
#include <QStringList>

#include "Scheduler/Startup.h"

int main(int argc, char** argv)
{
    Scheduler::RunOptions options;
    options.restart = [](const QString& program, const QStringList& arguments)
    {
        QFile record(qEnvironmentVariable("VELQUOR_UPDATER_RESTART_RECORD"));
        return record.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
               record.write((QStringList(program) + arguments).join(QLatin1Char('\n')).toUtf8() + '\n') > 0;
    };
    return Scheduler::run(argc, argv, options);
}
