#include "SoftwareUpdate/Installer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPair>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <Base/Logger.h>
#include <Feedback/Analytics.h>

#include "SoftwareUpdate/Parameters.h"
#include "details/Channel.h"

namespace SoftwareUpdate
{

namespace
{

// Shared by the GUI thread and the copy task.
using InstallerLog = Base::Logger<SoftwareUpdateChannel, Installer, false, true>;

const InstallerLog& installerLog()
{
    static const InstallerLog instance;
    return instance;
}

void addEvent(const QString& action, const QString& label, bool async)
{
    if (Feedback::Analytics* analytics = Feedback::Analytics::instance())
        analytics->addEvent(QStringLiteral("Update"), action, label, boost::none, async);
}

// A plain rename: QFile::rename would fall back to copying, which can
// half-succeed.
bool moveFile(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// Undo list of one copy: what it created and what it set aside, so that a
// failed copy leaves the target as it found it.
class Journal
{
public:
    Journal(const QDir& target, const QString& backup) : target_(target), backup_(backup) {}

    bool makeDirectory(const QString& relative)
    {
        if (QFileInfo::exists(target_.filePath(relative)))
            return true;
        if (!target_.mkdir(relative))
            return false;
        createdDirectories_ << relative;
        return true;
    }

    // Moves an existing target file aside, or notes that the copy adds it.
    bool prepareFile(const QString& relative)
    {
        const QFileInfo existing(target_.filePath(relative));
        if (!existing.exists() && !existing.isSymLink())
        {
            addedFiles_ << relative;
            return true;
        }
        const QString aside = backup_.filePath(relative);
        if (!QDir().mkpath(QFileInfo(aside).path()) || !moveFile(existing.filePath(), aside))
            return false;
        setAside_ << relative;
        return true;
    }

    void rollBack()
    {
        for (const QString& relative : addedFiles_)
            QFile::remove(target_.filePath(relative));
        for (auto it = setAside_.crbegin(); it != setAside_.crend(); ++it)
        {
            const QString path = target_.filePath(*it);
            QFile::remove(path);
            if (!moveFile(backup_.filePath(*it), path))
                installerLog().write(QStringLiteral("could not restore ") + path, Base::Log::ErrorLevel);
        }
        for (auto it = createdDirectories_.crbegin(); it != createdDirectories_.crend(); ++it)
            target_.rmdir(*it);
    }

private:
    QDir target_;
    QDir backup_;
    QStringList createdDirectories_;
    QStringList addedFiles_;
    QStringList setAside_;
};

using CopyResult = QPair<bool, Installer::Error>;

} // namespace

Installer::Installer(const QSharedPointer<Parameters>& parameters, QObject* parent)
    : QObject(parent), parameters_(parameters)
{
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &Installer::applicationAboutToQuit);
}

Installer::~Installer()
{
    *alive_ = false;
    if (QCoreApplication::instance())
        disconnect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                   &Installer::applicationAboutToQuit);
    if (shellBehavior_ == CallOnDestructor)
        runShellCommand();
}

bool Installer::copyOver(const QString& source, const QString& target)
{
    const QDir from(QDir(source).absolutePath());
    const QDir to(QDir(target).absolutePath());
    if (!from.exists())
        return false;
    // Copying a folder into itself would copy its own copies.
    const QString fromPath = from.canonicalPath() + QLatin1Char('/');
    const QString toPath = QFileInfo(to.absolutePath()).canonicalFilePath() + QLatin1Char('/');
    if (toPath.size() > 1 && (toPath.startsWith(fromPath) || fromPath.startsWith(toPath)))
        return false;

    QStringList directories;
    QStringList files;
    QDirIterator it(from.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
    {
        it.next();
        const QFileInfo entry = it.fileInfo();
        (entry.isDir() && !entry.isSymLink() ? directories : files)
            << from.relativeFilePath(entry.filePath());
    }
    // Parents before their children; a stable order for the files.
    std::sort(directories.begin(), directories.end());
    std::sort(files.begin(), files.end());

    const bool targetExisted = to.exists();
    if (!targetExisted && !QDir().mkpath(to.path()))
        return false;
    QTemporaryDir backup(to.filePath(QStringLiteral(".update-backup-XXXXXX")));
    if (!backup.isValid())
    {
        if (!targetExisted)
            QDir().rmdir(to.path());
        return false;
    }

    Journal journal(to, backup.path());
    bool copied = true;
    for (const QString& directory : directories)
    {
        if (!journal.makeDirectory(directory))
        {
            installerLog().write(QStringLiteral("cannot create ") + to.filePath(directory),
                                 Base::Log::ErrorLevel);
            copied = false;
            break;
        }
    }
    for (int i = 0; copied && i < files.size(); ++i)
    {
        const QString& file = files[i];
        if (!journal.prepareFile(file) || !QFile::copy(from.filePath(file), to.filePath(file)))
        {
            installerLog().write(QStringLiteral("cannot copy ") + from.filePath(file), Base::Log::ErrorLevel);
            copied = false;
        }
    }
    if (!copied)
    {
        journal.rollBack();
        backup.remove();
        if (!targetExisted)
            QDir().rmdir(to.path());
    }
    return copied;
}

void Installer::install()
{
    installerLog().write(QStringLiteral("install update requested"), Base::Log::InfoLevel);
    addEvent(QStringLiteral("Started"), QString(), true);
    if (!parameters_ || !parameters_->isInstall())
    {
        installerLog().write(QStringLiteral("no install parameter, quiting"), Base::Log::ErrorLevel);
        addEvent(QStringLiteral("Failed"),
                 QStringLiteral("SoftwareUpdate::Installer: no install parameter, quiting"), false);
        emit quitRequested();
        return;
    }
    emit started();

    const QString target = parameters_->installPath();
    const bool noLaunch = parameters_->isNoLaunch();
    const std::shared_ptr<std::atomic<bool>> alive = alive_;
    const auto delay = startDelay_;
    const QString source = QDir(QCoreApplication::applicationDirPath()).absolutePath();
    const QFuture<CopyResult> future =
        QtConcurrent::run(QThreadPool::globalInstance(),
                          [alive, delay, source, target]() -> CopyResult
                          {
                              QThread::msleep(static_cast<unsigned long>(delay.count()));
                              if (!*alive)
                                  return {false, CancelError};
                              installerLog().write(QStringLiteral("starting"), Base::Log::InfoLevel);
                              const QString absoluteTarget = QDir(target).absolutePath();
                              installerLog().write(QStringLiteral("copying from ") + source +
                                                       QStringLiteral(" to ") + absoluteTarget,
                                                   Base::Log::InfoLevel);
                              if (!copyOver(source, absoluteTarget))
                                  return {false, CopyDirectoryError};
                              return {true, CancelError};
                          });
    auto* watcher = new QFutureWatcher<CopyResult>(this);
    connect(watcher, &QFutureWatcher<CopyResult>::finished, this,
            [this, watcher, target, noLaunch]
            {
                const CopyResult result = watcher->result();
                watcher->deleteLater();
                finish(result.first, result.second, target, noLaunch);
            });
    watcher->setFuture(future);
}

void Installer::finish(bool copied, Error error, const QString& target, bool noLaunch)
{
    if (!copied)
    {
        fail(error);
        return;
    }
    installerLog().write(QStringLiteral("completed"), Base::Log::InfoLevel);
    addEvent(QStringLiteral("Completed"), QString(), false);
    emit completed();

    if (!noLaunch)
    {
        const QString folder = QDir(target).absolutePath();
        const QString program =
            QDir(folder).absoluteFilePath(QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        installerLog().write(QStringLiteral("shell command init: path ") + folder +
                                 QStringLiteral(", absoluteFilePath ") + program,
                             Base::Log::InfoLevel);
        shellProgram_ = program;
        shellArguments_ =
            QStringList(QStringLiteral("--") + Parameters::updatedParameter() + QStringLiteral("=true"));
        // Quotes only in the log line: the start passes an argument vector.
        installerLog().write(QStringLiteral("shell command: \"%1\" --%2=\"true\"")
                                 .arg(program, Parameters::updatedParameter()),
                             Base::Log::InfoLevel);
    }
    emit quitRequested();
}

void Installer::fail(Error error)
{
    const QString code = QString::number(int(error));
    installerLog().write(QStringLiteral("failed, code: ") + code, Base::Log::ErrorLevel);
    addEvent(QStringLiteral("Failed"), QStringLiteral("SoftwareUpdate::Installer: failed, code: ") + code,
             false);
    emit failed(error);
    emit quitRequested();
}

void Installer::runShellCommand()
{
    if (shellProgram_.isEmpty())
        return;
    // Tests of the installer run read the restart from this file instead of
    // having the installed program start.
    const QString record = qEnvironmentVariable("VELQUOR_UPDATER_RESTART_RECORD");
    if (!record.isEmpty())
    {
        QFile file(record);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write((QStringList(shellProgram_) + shellArguments_).join(QLatin1Char('\n')).toUtf8() +
                       '\n');
        return;
    }
    if (!QProcess::startDetached(shellProgram_, shellArguments_))
    {
        installerLog().write(QStringLiteral("cannot start \"%1\"").arg(shellProgram_), Base::Log::ErrorLevel);
        emit failed(ShellError);
    }
}

void Installer::applicationAboutToQuit()
{
    if (shellBehavior_ == CallOnQuit)
        runShellCommand();
}

} // namespace SoftwareUpdate
