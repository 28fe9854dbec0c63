#include "SoftwareUpdate/Installer.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <Base/Dispatch.h>
#include <Base/Logger.h>
#include <Base/Pool.h>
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

// The names an install gives the folders it makes beside the program folder:
// the new tree while it is built (holding the old one after the switch), and
// the old tree moved aside where the switch takes two renames.
QString stagingPrefix(const QString& name)
{
    return QLatin1Char('.') + name + QStringLiteral(".update-");
}

QString previousPrefix(const QString& name)
{
    return QLatin1Char('.') + name + QStringLiteral(".previous-");
}

// A folder an install under way works in: it holds an exclusive lock on it
// for its whole run, so a start meanwhile leaves it alone.
class FolderLock
{
public:
    explicit FolderLock(const QString& path)
        : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) != 0)
        {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~FolderLock()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

bool removeTree(const QString& path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return QFile::remove(path) || !QFileInfo::exists(path);
}

// Gives from's entries to the empty folder to, as they are: folders made
// with their permissions, files hard-linked (copied where a link is refused),
// symbolic links made again. The new files later replace names, never
// write into a linked file.
bool mirrorTree(const QDir& from, const QDir& to, const std::function<void()>& step)
{
    QDirIterator it(from.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    QList<QPair<QString, QFile::Permissions>> folders;
    while (it.hasNext())
    {
        it.next();
        const QFileInfo entry = it.fileInfo();
        const QString relative = from.relativeFilePath(entry.filePath());
        const QByteArray source = QFile::encodeName(entry.filePath());
        const QByteArray copy = QFile::encodeName(to.filePath(relative));
        if (entry.isSymLink())
        {
            std::string link(4096, '\0');
            const ssize_t size = ::readlink(source.constData(), &link[0], link.size());
            if (size < 0 || ::symlink(link.substr(0, std::size_t(size)).c_str(), copy.constData()) != 0)
                return false;
        }
        else if (entry.isDir())
        {
            if (::mkdir(copy.constData(), 0700) != 0)
                return false;
            folders.append({to.filePath(relative), entry.permissions()});
        }
        else if (::link(source.constData(), copy.constData()) != 0 &&
                 !QFile::copy(entry.filePath(), to.filePath(relative)))
        {
            return false;
        }
        step();
    }
    // Last, so that a folder without write permission was filled first.
    for (const auto& folder : folders)
        QFile::setPermissions(folder.first, folder.second);
    return true;
}

// Puts the file at the relative name of the staged tree, replacing what is
// there (a linked old file loses only its name here).
bool placeFile(const QDir& from, const QDir& staged, const QString& relative)
{
    const QString path = staged.filePath(relative);
    const QFileInfo existing(path);
    if ((existing.exists() || existing.isSymLink()) && !removeTree(path))
        return false;
    return QFile::copy(from.filePath(relative), path);
}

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

bool Installer::copyOver(const QString& source, const QString& target, const std::function<void()>& afterStep)
{
    const auto step = [&afterStep]
    {
        if (afterStep)
            afterStep();
    };
    const QDir from(QDir(source).absolutePath());
    const QDir to(QDir::cleanPath(QDir(target).absolutePath()));
    if (!from.exists())
        return false;
    // Copying a folder into itself would copy its own copies.
    const QString fromPath = from.canonicalPath() + QLatin1Char('/');
    const QString toPath = QFileInfo(to.absolutePath()).canonicalFilePath() + QLatin1Char('/');
    if (toPath.size() > 1 && (toPath.startsWith(fromPath) || fromPath.startsWith(toPath)))
        return false;
    const QFileInfo targetInfo(to.path());
    if ((targetInfo.exists() || targetInfo.isSymLink()) && (!targetInfo.isDir() || targetInfo.isSymLink()))
        return false;
    const QString name = targetInfo.fileName();
    const QDir parent(targetInfo.absolutePath());
    if (name.isEmpty() || (!parent.exists() && !QDir().mkpath(parent.path())))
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

    tidyInstallFolder(to.path());
    const bool targetExisted = targetInfo.exists();

    // The new version is made whole beside the old one, then one rename
    // switches the two: the program folder is at every moment wholly the
    // old version or wholly the new one.
    QByteArray pattern = QFile::encodeName(parent.filePath(stagingPrefix(name) + QStringLiteral("XXXXXX")));
    if (!::mkdtemp(pattern.data()))
    {
        installerLog().write(QStringLiteral("cannot create a folder beside ") + to.path(),
                             Base::Log::ErrorLevel);
        return false;
    }
    const QString stagingPath = QFile::decodeName(pattern);
    const QDir staging(stagingPath);
    const FolderLock lock(stagingPath);
    const auto abandon = [&](const QString& why)
    {
        installerLog().write(why, Base::Log::ErrorLevel);
        removeTree(stagingPath);
        return false;
    };
    if (targetExisted && !mirrorTree(to, staging, step))
        return abandon(QStringLiteral("cannot stage the installed files of ") + to.path());
    QFile::setPermissions(stagingPath, targetExisted
                                           ? targetInfo.permissions()
                                           : QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                 QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                 QFile::ExeOther);
    step();
    for (const QString& directory : directories)
    {
        if (!QFileInfo(staging.filePath(directory)).isDir() && !staging.mkpath(directory))
            return abandon(QStringLiteral("cannot create ") + to.filePath(directory));
        step();
    }
    for (const QString& file : files)
    {
        if (!placeFile(from, staging, file))
            return abandon(QStringLiteral("cannot copy ") + from.filePath(file));
        step();
    }

    const QByteArray stagingName = QFile::encodeName(stagingPath);
    const QByteArray targetName = QFile::encodeName(to.path());
    if (!targetExisted)
    {
        if (::renameat2(AT_FDCWD, stagingName.constData(), AT_FDCWD, targetName.constData(),
                        RENAME_NOREPLACE) != 0 &&
            !(errno == EINVAL && moveFile(stagingPath, to.path())))
            return abandon(QStringLiteral("cannot move the new files to ") + to.path());
        return true;
    }
    if (::renameat2(AT_FDCWD, stagingName.constData(), AT_FDCWD, targetName.constData(), RENAME_EXCHANGE) !=
        0)
    {
        if (errno != EINVAL && errno != ENOSYS)
            return abandon(QStringLiteral("cannot switch ") + to.path());
        // A file system without the exchange: two renames, the old tree
        // aside under a name the next start puts back should it find no
        // program folder.
        QByteArray aside =
            QFile::encodeName(parent.filePath(previousPrefix(name) + QStringLiteral("XXXXXX")));
        if (!::mkdtemp(aside.data()) || ::rmdir(aside.constData()) != 0 ||
            !moveFile(to.path(), QFile::decodeName(aside)))
            return abandon(QStringLiteral("cannot switch ") + to.path());
        step();
        if (!moveFile(stagingPath, to.path()))
        {
            moveFile(QFile::decodeName(aside), to.path());
            return abandon(QStringLiteral("cannot switch ") + to.path());
        }
        removeTree(QFile::decodeName(aside));
        return true;
    }
    // The staging name now holds the old version.
    step();
    removeTree(stagingPath);
    step();
    return true;
}

void Installer::tidyInstallFolder(const QString& programFolder)
{
    const QFileInfo folder(QDir::cleanPath(QDir(programFolder).absolutePath()));
    const QString name = folder.fileName();
    const QDir parent(folder.absolutePath());
    if (name.isEmpty() || !parent.exists())
        return;
    const QStringList leftovers =
        parent.entryList({stagingPrefix(name) + QLatin1Char('*'), previousPrefix(name) + QLatin1Char('*')},
                         QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    // Killed between the two renames of a switch: the old version goes back.
    if (!folder.exists())
        for (const QString& entry : leftovers)
            if (entry.startsWith(previousPrefix(name)) && moveFile(parent.filePath(entry), folder.filePath()))
            {
                installerLog().write(QStringLiteral("put back the program folder ") + folder.filePath(),
                                     Base::Log::WarningLevel);
                break;
            }
    for (const QString& entry : leftovers)
    {
        const QString path = parent.filePath(entry);
        if (!QFileInfo::exists(path))
            continue;
        // An install under way holds its folder.
        const FolderLock unused(path);
        if (!unused.held())
            continue;
        installerLog().write(QStringLiteral("removing what an install left: ") + path, Base::Log::InfoLevel);
        removeTree(path);
    }
    // The earlier installer kept the replaced files in the program folder
    // itself; a kill left them there, and a switch would carry them over.
    const QDir inside(folder.filePath());
    for (const QString& entry : inside.entryList({QStringLiteral(".update-backup-*")},
                                                 QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot))
    {
        installerLog().write(QStringLiteral("removing what an earlier install left: ") +
                                 inside.filePath(entry),
                             Base::Log::InfoLevel);
        removeTree(inside.filePath(entry));
    }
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
    const auto copy = [alive, delay, source, target]() -> CopyResult
    {
        QThread::msleep(static_cast<unsigned long>(delay.count()));
        if (!*alive)
            return {false, CancelError};
        installerLog().write(QStringLiteral("starting"), Base::Log::InfoLevel);
        const QString absoluteTarget = QDir(target).absolutePath();
        installerLog().write(QStringLiteral("copying from ") + source + QStringLiteral(" to ") +
                                 absoluteTarget,
                             Base::Log::InfoLevel);
        if (!copyOver(source, absoluteTarget))
            return {false, CopyDirectoryError};
        return {true, CancelError};
    };
    // Dropped when this object is gone before the copy ends.
    const auto done =
        Base::Dispatch::executableInContextThread(this, [this, target, noLaunch](const CopyResult& result)
                                                  { finish(result.first, result.second, target, noLaunch); });
    Base::Pool::start([copy, done] { done(copy()); });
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
    const bool started = starter_ ? starter_(shellProgram_, shellArguments_)
                                  : QProcess::startDetached(shellProgram_, shellArguments_);
    if (!started)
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
