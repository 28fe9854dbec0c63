/*
 * Sets up one Application around the whole test run and offers helpers for files, event processing
 * and runs of a separate helper program. A helper run goes from an environment built out of
 * assignments, through startHelper(), to finishHelper(), which collects exit state and output into
 * a ProcessResult. Single and parallel runs share these two steps.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <memory>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include "Base/Application.h"
#include "PrivateUserFolders.h"

namespace Base
{
namespace test
{

namespace
{

// One application object for the whole program, in private XDG folders so
// that nothing of the user's is read or written.
class ApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // A platform chosen by the caller wins. This has to precede the Application, since Qt
        // picks its platform plugin while the application object is constructed.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        folders_.reset(new QTemporaryDir);
        velquor::test::usePrivateUserFolders(*folders_);
        qputenv("TZ", "UTC");
        app_.reset(new Application(argc_, argv_));
        app_->setOrganizationName(QStringLiteral("Velquor Test"));
        app_->setApplicationName(QStringLiteral("BaseTests"));
    }

    void TearDown() override
    {
        // The application goes first, so that its folders still exist while it shuts down.
        app_.reset();
        folders_.reset();
    }

private:
    // Qt keeps referring to argc and argv for as long as the application object lives, so they are
    // members declared ahead of app_, not locals of SetUp().
    int argc_ = 1;
    char name_[16] = "base_core_tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QTemporaryDir> folders_;
    std::unique_ptr<Application> app_;
};

// Registered during static initialisation, before the tests run. GoogleTest takes ownership of the
// environment and deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace

QString helperPath()
{
    return QStringLiteral(VELQUOR_BASE_HELPER);
}

QProcessEnvironment helperEnvironment(const QStringList& assignments)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& assignment : assignments)
    {
        if (assignment.startsWith(QLatin1Char('-')))
        {
            environment.remove(assignment.mid(1));
            continue;
        }
        // Splits at the first equals sign, so "A=b=c" sets A to "b=c". Assignments apply in order;
        // a later one for the same name wins.
        const int equals = assignment.indexOf(QLatin1Char('='));
        environment.insert(assignment.left(equals), assignment.mid(equals + 1));
    }
    return environment;
}

QProcessEnvironment withoutLeakCheck(QProcessEnvironment environment)
{
    const QString options = environment.value(QStringLiteral("ASAN_OPTIONS"));
    // Appended after a colon, so options already present stay in force: "x=1" becomes
    // "x=1:detect_leaks=0".
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       options + (options.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
    return environment;
}

namespace
{

void startHelper(QProcess& process, const HelperRun& run)
{
    process.setProcessEnvironment(run.environment);
    process.start(helperPath(), run.arguments);
}

ProcessResult finishHelper(QProcess& process, int timeout)
{
    ProcessResult result;
    result.finished = process.waitForFinished(timeout);
    // Callers recognise a time-out by finished being false, not by the exit code.
    if (!result.finished)
        process.kill();
    result.exitCode = process.exitCode();
    result.exitStatus = process.exitStatus();
    result.out = QString::fromUtf8(process.readAllStandardOutput());
    result.err = QString::fromUtf8(process.readAllStandardError());
    return result;
}

} // namespace

ProcessResult runHelper(const QStringList& arguments, const QProcessEnvironment& environment, int timeout)
{
    QProcess process;
    startHelper(process, {arguments, environment});
    return finishHelper(process, timeout);
}

std::vector<ProcessResult> runHelpers(const std::vector<HelperRun>& runs, int timeout)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    // All processes start before the first wait, which lets them run side by side. The time-out
    // counts anew for each wait, so the total can exceed it.
    for (const HelperRun& run : runs)
    {
        processes.push_back(std::make_unique<QProcess>());
        startHelper(*processes.back(), run);
    }
    std::vector<ProcessResult> results;
    for (const std::unique_ptr<QProcess>& process : processes)
        results.push_back(finishHelper(*process, timeout));
    return results;
}

QString readText(const QString& path)
{
    QFile file(path);
    // A file that cannot be opened compares equal to an empty one.
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(file.readAll());
}

void writeText(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(bytes);
}

bool processUntil(const std::function<bool()>& done, int timeout)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < timeout)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked again so that a condition met by the last batch of events counts even if time has run
    // out; done must therefore bear repeated calls.
    return done();
}

} // namespace test
} // namespace Base
