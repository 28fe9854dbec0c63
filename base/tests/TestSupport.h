#pragma once

// The test program's application object, private XDG folders, and runs of
// the helper process.

#include <functional>
#include <ostream>
#include <vector>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// Readable QStrings in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace Base
{
namespace test
{

struct ProcessResult
{
    bool finished = false;
    int exitCode = -1;
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    QString out;
    QString err;
};

QString helperPath();
// The environment the helper runs in: this program's, with the given changes
// ("NAME=value" sets, "-NAME" removes).
QProcessEnvironment helperEnvironment(const QStringList& assignments = QStringList());
ProcessResult runHelper(const QStringList& arguments,
                        const QProcessEnvironment& environment = helperEnvironment(), int timeout = 60000);

// The same without LeakSanitizer's scan at exit, for tests that start the
// helper many times over the same code: the scan doubles each start's cost
// and finds nothing that one scanned start would not.
QProcessEnvironment withoutLeakCheck(QProcessEnvironment environment);

struct HelperRun
{
    QStringList arguments;
    QProcessEnvironment environment;
};
// Several independent runs at once; the results in the order of `runs`.
std::vector<ProcessResult> runHelpers(const std::vector<HelperRun>& runs, int timeout = 60000);

QString readText(const QString& path);
void writeText(const QString& path, const QByteArray& bytes);

// Runs this thread's event queue until `done`; the time-out only bounds a
// failure.
bool processUntil(const std::function<bool()>& done, int timeout = 30000);

} // namespace test
} // namespace Base
