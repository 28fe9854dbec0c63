/*
 * Builds file names and paths that fit two limits, and copies, removes, opens and shows what lies
 * at them. A name is first filtered, then joined to its folder, then cut to a path length in
 * characters and a last component length in UTF-8 bytes; a "~" marks each cut. Copying and
 * removing walk folders through the same listing and stop at the first failure, leaving the work
 * done so far in place. Opening and showing hand a URL to the desktop and report no result. The
 * only changeable state shared between calls is the D-Bus timeout.
 */
#include "Base/FileSystem.h"

#include <atomic>
#include <cstdio>

#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QUrl>
#include <QUuid>

#include <velquor/ZqFOpen.h>

namespace Base
{

namespace
{

// Compared with QString sizes, so it counts UTF-16 units of the whole path, while maxNameBytes()
// limits the last component in bytes.
const int kMaxPath = 259;
const QChar kCropMark = QLatin1Char('~');

// Atomic, so that setShowTimeout() may run on another thread than show().
std::atomic<int> showTimeout{2000};

// Cuts so that no lone high surrogate is left at the end.
QString leftWhole(const QString& text, int count)
{
    // With "a", an emoji and "b", a count of 2 would end between the emoji's two halves; it
    // becomes 1 and gives "a".
    if (count > 0 && count < text.size() && text.at(count - 1).isHighSurrogate())
        --count;
    return text.left(count);
}

// Keeps base + tail within the name limit in UTF-8 bytes, cutting the base
// and marking the cut with "~".
QString fitNameBytes(const QString& base, const QString& tail)
{
    if ((base + tail).toUtf8().size() <= FileSystem::maxNameBytes())
        return base;
    // The 1 is the byte of the crop mark: a tail of ".jpeg" leaves the base six bytes less than
    // the limit.
    const int budget = FileSystem::maxNameBytes() - tail.toUtf8().size() - 1;
    int bytes = 0;
    int count = 0;
    while (count < base.size())
    {
        // A surrogate pair is measured and taken as one unit, because half of it has no valid
        // UTF-8 form.
        const int width = base.at(count).isHighSurrogate() && count + 1 < base.size() ? 2 : 1;
        const int size = base.mid(count, width).toUtf8().size();
        if (bytes + size > budget)
            break;
        bytes += size;
        count += width;
    }
    return base.left(count) + kCropMark;
}

// The last component of a path kept within the byte limit.
QString fitLastComponent(const QString& path, bool isFile)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    const QString name = path.mid(slash + 1);
    if (name.toUtf8().size() <= FileSystem::maxNameBytes())
        return path;
    // Only the last extension is kept from the cut: "x.tar.gz" is shortened in "x.tar". Folder
    // names have no protected tail.
    const int dot = isFile ? name.lastIndexOf(QLatin1Char('.')) : -1;
    const QString base = dot < 0 ? name : name.left(dot);
    const QString tail = dot < 0 ? QString() : name.mid(dot);
    return path.left(slash + 1) + fitNameBytes(base, tail) + tail;
}

// A name from outside that would name the folder itself or its parent
// becomes a fresh one.
QString safeBaseName(const QString& filename)
{
    // The test for dots comes after filtering, since filtering can produce them: "..?" loses its
    // question mark and becomes "..".
    const QString filtered = FileSystem::filterInvalidSymbols(filename, false);
    if (filtered.isEmpty() || filtered == QLatin1String(".") || filtered == QLatin1String(".."))
        return FileSystem::generateFileName();
    return filtered;
}

// A name that is itself absolute comes back without the directory; filtered names cannot be, as
// their slashes have become spaces.
QString absoluteIn(const QString& directory, const QString& name)
{
    return QDir(directory).absoluteFilePath(name);
}

QFileInfoList entries(const QString& folder, bool withFolders)
{
    // Hidden and System add dot files, dangling links and special files. remove() needs them
    // listed, because rmdir() fails on a folder that still holds one.
    QDir::Filters filters = QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;
    if (withFolders)
        filters |= QDir::Dirs;
    return QDir(folder).entryInfoList(filters);
}

// Copies beside the target and renames over it, so that a failed copy
// leaves the old target whole.
bool replaceFile(const QString& source, const QString& target)
{
    // In the target's own folder, because rename() cannot move a file between file systems. The
    // random name keeps parallel copies apart.
    const QString temporary = absoluteIn(QFileInfo(target).absolutePath(),
                                         QLatin1Char('.') + FileSystem::generateFileName(".part"));
    if (!QFile::copy(source, temporary))
    {
        QFile::remove(temporary);
        return false;
    }
    // rename() replaces an existing target in one step, which QFile::rename() refuses to do.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target).constData()) != 0)
    {
        QFile::remove(temporary);
        return false;
    }
    return true;
}

void openUrl(const QUrl& url)
{
    // Platform plugins without desktop services (offscreen, minimal) fall
    // back to xdg-open, given the URL as one argument.
    if (!QDesktopServices::openUrl(url))
        QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
}

} // namespace

bool FileSystem::openRegularFile(QFile& file, const QString& path, QString* reason)
{
    std::string why;
    const int fd = velquor::zq_open_regular(QFile::encodeName(path).toStdString(), &why);
    if (fd < 0)
    {
        if (reason)
            *reason = QString::fromStdString(why);
        return false;
    }
    // The name is set before opening, as Qt forbids changing it on an open file. From a successful
    // open on, the QFile owns the descriptor; until then it is closed by hand.
    file.setFileName(path);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    {
        ::close(fd);
        if (reason)
            *reason = file.errorString();
        return false;
    }
    return true;
}

QString FileSystem::changeFilePathExt(const QString& filepath, const QString& ext)
{
    const QFileInfo info(filepath);
    // Only the last extension is replaced, and ext brings its own dot: "/a/x.tar.gz" with ".zip"
    // gives "/a/x.tar.zip".
    return absoluteIn(info.absolutePath(), info.completeBaseName() + ext);
}

QString FileSystem::generateFileName(const QString& ext)
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + ext;
}

// The file may exist already; generateUniqueFilePath() is the one that looks for a free name.
QString FileSystem::generateFilePath(const QString& directory, const QString& filename, const QString& ext)
{
    return validatePath(absoluteIn(directory, safeBaseName(filename) + ext), true);
}

// Tries the plain name, then " (2)" to " (9999)", and returns an empty string when all are taken.
// It creates nothing, so the name is free only at the moment of the check.
QString FileSystem::generateUniqueFilePath(const QString& directory, const QString& filename,
                                           const QString& ext)
{
    QString base = safeBaseName(filename);
    const QString first = validatePath(absoluteIn(directory, base + ext), true);
    if (!QFileInfo::exists(first))
        return first;
    for (int n = 2; n <= 9999; ++n)
    {
        const QString tag = QStringLiteral(" (%1)").arg(n);
        // The cropped base carries over to later rounds. At 258 characters, " (2)" gives an excess
        // of 3 and a path of exactly 259; " (3)" then needs no cut, but " (10)" is one longer and
        // crops again.
        const int excess = absoluteIn(directory, base + ext).size() + tag.size() - kMaxPath;
        if (excess > 0)
            base = cropBaseName(base, excess);
        base = fitNameBytes(base, tag + ext);
        const QString candidate = absoluteIn(directory, base + tag + ext);
        if (!QFileInfo::exists(candidate))
            return candidate;
    }
    return QString();
}

QString FileSystem::generatePartFilePath(const QString& path)
{
    const QFileInfo info(path);
    const QString base = filterInvalidSymbols(info.completeBaseName(), false);
    QString candidate = absoluteIn(info.absolutePath(), base + QLatin1Char('.') + generateFileName(".part"));
    // The random part lengthens the name, so a path that fitted may no longer do so; the part file
    // then goes to the temporary folder.
    if (candidate.size() > kMaxPath)
        candidate = absoluteIn(QStandardPaths::writableLocation(QStandardPaths::TempLocation),
                               base + QLatin1Char('.') + generateFileName(".part"));
    return validatePath(candidate, true);
}

QString FileSystem::filterInvalidSymbols(QString name, bool directory)
{
    static const QRegularExpression removed(QStringLiteral("[:?]"));
    static const QRegularExpression spaced(QStringLiteral("[*/|\"<>\\n\\t\\\\]+"));
    static const QRegularExpression dots(QStringLiteral("[.]+"));
    name.remove(removed);
    name.replace(spaced, QStringLiteral(" "));
    if (directory)
        name.replace(dots, QStringLiteral(" "));
    return name.trimmed();
}

QString FileSystem::validatePath(const QString& basename, bool isFile)
{
    QString path = basename;
    if (path.size() > kMaxPath)
    {
        // A path of 262 characters has an excess of 3: the base loses four characters and gains
        // "~", which makes 259. The folders above are never shortened.
        const int excess = path.size() - kMaxPath;
        const QFileInfo info(path);
        if (isFile)
            path = info.absolutePath() + QDir::separator() + cropBaseName(info.completeBaseName(), excess) +
                   QLatin1Char('.') + info.suffix();
        else
            path = QFileInfo(info.absolutePath()).absoluteFilePath() + QDir::separator() +
                   cropBaseName(info.fileName(), excess);
    }
    // Needed for short paths too: 200 Cyrillic letters are within the character limit but take 400
    // bytes.
    return fitLastComponent(path, isFile);
}

QString FileSystem::validateDirBaseName(const QString& basename)
{
    // Dots become spaces here, so ".." ends up empty; callers must expect an empty name.
    return leftWhole(filterInvalidSymbols(basename, true), 100);
}

QString FileSystem::cropBaseName(const QString& baseName, int extraSymbols)
{
    // A name that would keep nothing before the mark is returned uncut. Otherwise "holiday" with 3
    // extra symbols gives "hol~", exactly three shorter.
    if (baseName.size() <= extraSymbols + 1)
        return baseName;
    return leftWhole(baseName, baseName.size() - extraSymbols - 1) + kCropMark;
}

int FileSystem::countExtraSymbols(const QString& path, const QStringList& fileNames)
{
    // Starts at 0, so the result is never negative: paths of 250 and 262 characters give 3, the
    // excess of the longest.
    int extra = 0;
    for (const QString& name : fileNames)
        extra = qMax(extra, absoluteIn(path, name).size() - kMaxPath);
    return extra;
}

bool FileSystem::isLengthLimitExists()
{
    return true;
}

int FileSystem::maxPathLength()
{
    return kMaxPath;
}

int FileSystem::maxSelectablePathLength()
{
    return 250;
}

int FileSystem::recommendedMaxPathLength()
{
    return 50;
}

QString FileSystem::location(QStandardPaths::StandardLocation location, bool isWritable, bool makeDirectory)
{
    QString folder;
    if (isWritable)
    {
        folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty())
            folder = absoluteIn(folder, QCoreApplication::applicationName());
    }
    else
    {
        // Qt lists the locations by priority. Unlike the writable branch, this one adds no
        // application name.
        const QStringList folders = QStandardPaths::standardLocations(location);
        if (!folders.isEmpty())
            folder = folders.first();
    }
    if (makeDirectory && !folder.isEmpty() && !QDir().mkpath(folder))
        return QString();
    return folder;
}

QString FileSystem::location(Location location, const QString& subDirectory)
{
    if (location != ResourcesLocation)
        return QString();
    QDir folder(QCoreApplication::applicationDirPath());
    // A failed cd() leaves the folder as it was, so a missing subfolder yields its parent rather
    // than an empty string.
    folder.cd(QStringLiteral("Resources"));
    if (!subDirectory.isEmpty())
        folder.cd(subDirectory);
    return folder.absolutePath();
}

bool FileSystem::copy(const QString& source, const QString& target, bool overwrite, bool recursive)
{
    const QFileInfo info(source);
    if (!info.exists())
        return false;
    if (info.isDir())
    {
        if (!QDir().mkpath(target))
            return false;
        // Without recursive, only the files directly inside are copied and subfolders are skipped
        // without an error.
        for (const QFileInfo& entry : entries(source, recursive))
            if (!copy(entry.absoluteFilePath(), absoluteIn(target, entry.fileName()), overwrite, recursive))
                return false;
        return true;
    }
    // QFile::copy() fails on an existing target, so without overwrite one name already taken ends
    // the copy of a whole folder.
    return overwrite ? replaceFile(source, target) : QFile::copy(source, target);
}

bool FileSystem::remove(const QString& path, bool contentOnly, bool recursive)
{
    const QFileInfo info(path);
    // A link is removed itself, never what it points to.
    if (info.isSymLink())
        return QFile::remove(path);
    // Has to follow the link test, because exists() looks through links and reports a dangling one
    // as missing.
    if (!info.exists())
        return false;
    if (!info.isDir())
        return QFile::remove(path);
    if (!contentOnly && recursive)
        return QDir(path).removeRecursively();
    // Entries are removed with contentOnly off, so that nested folders go themselves and not just
    // their contents. Without recursive, subfolders are not listed; the final rmdir() then fails
    // on them, after the files are gone.
    for (const QFileInfo& entry : entries(path, contentOnly && recursive))
        if (!remove(entry.absoluteFilePath(), false, recursive))
            return false;
    if (contentOnly)
        return true;
    return QDir().rmdir(path);
}

void FileSystem::setShowTimeout(int milliseconds)
{
    showTimeout = milliseconds;
}

void FileSystem::show(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return;
    if (info.isDir())
    {
        openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
        return;
    }
    // Resolved through links, so the folder is the one that really holds the file. Both fallbacks
    // below open it.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(info.canonicalFilePath()).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
    {
        openUrl(folder);
        return;
    }
    // The file travels as a URI in a D-Bus message, never on a command line.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(info.canonicalFilePath()).toString(QUrl::FullyEncoded)}
         << QString();
    // The call does not block; the answer arrives through the event loop, after show() has
    // returned. The lambda therefore holds the folder by value, and the watcher deletes itself.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, showTimeout));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder](QDBusPendingCallWatcher* finished)
                     {
                         // Covers a timeout as well as a desktop where no file manager offers this
                         // service.
                         if (finished->isError())
                             openUrl(folder);
                         finished->deleteLater();
                     });
}

void FileSystem::open(const QString& path)
{
    // The path is made absolute because a file URL has no working directory to resolve it against.
    if (QFileInfo::exists(path))
        openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

} // namespace Base
