// A program run to its end from a test, and the sqlite3 shell as an oracle
// over a database file.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTest>

namespace velquor
{
namespace test
{

struct CommandResult
{
    int exitCode = -1; // -1 also when it did not start, crashed or ran past the bound
    QString out;
    QString err;
};

// Runs `program` with `input` on its standard input and the "NAME=value"
// assignments of `environment` added to ours. The event loop turns while it
// runs: the code under test may be the one answering it (over D-Bus, say).
inline CommandResult run(const QString& program, const QStringList& arguments,
                         const QByteArray& input = QByteArray(),
                         const QStringList& environment = QStringList(), int timeout = 30000)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const QString& assignment : environment)
    {
        const int equals = assignment.indexOf(QLatin1Char('='));
        env.insert(assignment.left(equals), assignment.mid(equals + 1));
    }
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    CommandResult result;
    if (!process.waitForStarted(timeout))
        return result;
    process.write(input);
    process.closeWriteChannel();
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeout))
    {
        process.kill();
        process.waitForFinished(timeout);
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

// The rows sqlite3 prints for the statements, one line each, columns
// separated by "|"; on failure one line saying so.
inline QStringList sqlite(const QString& database, const QString& sql)
{
    const CommandResult result = run(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), database, sql});
    if (result.exitCode != 0)
        return {QStringLiteral("sqlite3 failed: ") + result.err};
    return result.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace test
} // namespace velquor
