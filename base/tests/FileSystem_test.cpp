/*
 * Pins down how FileSystem makes names and paths valid, finds free ones, and removes and copies
 * trees. The first tests mostly work on strings alone, with the limit of 259 characters for a path
 * and 255 UTF-8 bytes for a name behind many of the expected values. The later ones act on real
 * files in temporary folders, where the Tree fixture builds a small tree afresh for each test. The
 * copy that must fail midway is done by a helper process.
 */
#include "Base/FileSystem.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>

#include "TestSupport.h"

namespace Base
{
namespace
{

// Makes the parent folders first, so a test can name a deep path in one go.
void makeFile(const QString& path, const QByteArray& content = "data")
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    test::writeText(path, content);
}

// The marker text tells a file that cannot be read from an empty one.
QByteArray content(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(FileSystem, FilterInvalidSymbols)
{
    // The table shows three rules. Colons and question marks vanish, while the other forbidden
    // characters and control characters turn into spaces, a run of them into one: "a<>b" becomes
    // "a b". Spaces at the ends are trimmed. Dots become spaces only for directories, so "..."
    // shrinks to nothing there while ".." as a file name stays. CON, a reserved device name on
    // Windows, passes unchanged.
    const struct
    {
        const char* name;
        bool directory;
        const char* filtered;
    } cases[] = {
        {"a:b?c", false, "abc"},
        {"a<>b", false, "a b"},
        {" x.y ", true, "x y"},
        {" x.y ", false, "x.y"},
        {"a/b\\c|d\"e*f", false, "a b c d e f"},
        {"line\n\ttab", false, "line tab"},
        {"a..b...c", true, "a b c"},
        {"...", true, ""},
        {"..", false, ".."},
        {"CON", false, "CON"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QString::fromLatin1(c.filtered),
                  FileSystem::filterInvalidSymbols(QString::fromLatin1(c.name), c.directory));
    }
    // Folder names have a much lower limit of their own: 300 characters come back as 100.
    EXPECT_EQ(100, FileSystem::validateDirBaseName(QString(300, QLatin1Char('n'))).size());
}

TEST(FileSystem, CropBaseName)
{
    // A crop by extra takes off extra + 1 characters and adds "~", so the result is extra shorter:
    // "abcdefgh" less 3 keeps 4 letters and has length 5. A name that would keep no letter is
    // returned whole, as "abc" less 2 is. With 0 the length stays the same, but the last letter
    // still gives way to "~". In the surrogate case 2 of 5 code units would remain, the second
    // being half a pair, so it goes too.
    const struct
    {
        QString name;
        int extra;
        QString cropped;
    } cases[] = {
        {QStringLiteral("abcdefgh"), 3, QStringLiteral("abcd~")},
        {QStringLiteral("abc"), 2, QStringLiteral("abc")},
        {QStringLiteral("abcd"), 2, QStringLiteral("a~")},
        {QStringLiteral("abcd"), 0, QStringLiteral("abc~")},
        // A cut never leaves half of a surrogate pair.
        {QString::fromUtf8("a\xf0\x9f\x98\x80"
                           "bc"),
         2, QStringLiteral("a~")},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(c.cropped, FileSystem::cropBaseName(c.name, c.extra));
    }
}

TEST(FileSystem, ValidatePathKeepsPathsAndNamesWithinLimits)
{
    const QString folder = QStringLiteral("/data/photos");
    // Builds a path of exactly the given length by padding the base name. The folder takes 12
    // characters, the slash 1 and ".jpg" 4, so a length of 259 needs 242 times "p".
    const auto fileOf = [&](int length, const QString& ext)
    {
        return folder + QLatin1Char('/') +
               QString(length - folder.size() - 1 - ext.size(), QLatin1Char('p')) + ext;
    };

    const QString exact = fileOf(259, QStringLiteral(".jpg"));
    // 259 is the last length that fits, and such a path must come back untouched.
    EXPECT_EQ(exact, FileSystem::validatePath(exact));

    const QString tooLong = fileOf(260, QStringLiteral(".jpg"));
    // One character too many: two of the 243 "p" go and "~" is added, which gives 259 again with
    // the extension kept.
    const QString fitted = FileSystem::validatePath(tooLong);
    EXPECT_EQ(259, fitted.size());
    EXPECT_TRUE(fitted.startsWith(folder + QLatin1Char('/')));
    EXPECT_TRUE(fitted.endsWith(QStringLiteral("pp~.jpg")));

    const QString folderPath = folder + QLatin1Char('/') + QString(250, QLatin1Char('f'));
    // The folder path has 12 + 1 + 250 = 263 characters, 4 over the limit, so 245 times "f" and
    // "~" remain.
    const QString fittedFolder = FileSystem::validatePath(folderPath, false);
    EXPECT_EQ(259, fittedFolder.size());
    EXPECT_TRUE(fittedFolder.endsWith(QStringLiteral("f~")));

    // Short in characters but too long in UTF-8 bytes for a Linux name.
    const QString wide = folder + QLatin1Char('/') + QString(200, QChar(0x00e9)) + QStringLiteral(".jpg");
    // The path has only 217 characters, but each of the 200 letters takes two bytes in UTF-8, so
    // the name is 404 bytes long.
    const QString fittedWide = FileSystem::validatePath(wide);
    const QString name = QFileInfo(fittedWide).fileName();
    EXPECT_LE(name.toUtf8().size(), 255);
    // 125 two-byte letters, "~" and ".jpg" make exactly 255 bytes. The lower bound makes sure that
    // the cut removes no more than it must.
    EXPECT_GE(name.toUtf8().size(), 254);
    EXPECT_TRUE(name.endsWith(QStringLiteral("~.jpg")));
    EXPECT_TRUE(fittedWide.startsWith(folder + QLatin1Char('/')));
}

TEST(FileSystem, NamesAndExtensions)
{
    // Not anchored at the end, so an extension may follow. The 32 hexadecimal digits and 4 hyphens
    // make the 36 characters expected of a generated name, which has no braces around it.
    const QRegularExpression uuid(
        QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}"));
    EXPECT_TRUE(uuid.match(FileSystem::generateFileName()).hasMatch());
    EXPECT_EQ(36, FileSystem::generateFileName().size());
    EXPECT_TRUE(FileSystem::generateFileName(QStringLiteral(".jpg")).endsWith(QStringLiteral(".jpg")));

    // Only the last extension is exchanged; ".tar" belongs to the base name. Without a new
    // extension the old one is simply taken off.
    EXPECT_EQ(QStringLiteral("/a/b/photo.tar.zip"),
              FileSystem::changeFilePathExt(QStringLiteral("/a/b/photo.tar.gz"), QStringLiteral(".zip")));
    EXPECT_EQ(QStringLiteral("/a/b/photo.tar"),
              FileSystem::changeFilePathExt(QStringLiteral("/a/b/photo.tar.gz")));

    // The name is filtered on the way: the colon and question mark vanish and "<" becomes the
    // space.
    EXPECT_EQ(QStringLiteral("/a/my photo.jpg"),
              FileSystem::generateFilePath(QStringLiteral("/a"), QStringLiteral("my:<photo?"),
                                           QStringLiteral(".jpg")));

    EXPECT_EQ(0, FileSystem::countExtraSymbols(QStringLiteral("/a"), {}));
    EXPECT_EQ(0, FileSystem::countExtraSymbols(QStringLiteral("/a"), {QStringLiteral("short")}));
    // The longest name decides: "/a", a slash and 261 characters make 264, which is 5 more than
    // 259. Names that fit give 0 and not a negative number.
    EXPECT_EQ(5, FileSystem::countExtraSymbols(QStringLiteral("/a"),
                                               {QString(261, QLatin1Char('x')), QStringLiteral("b")}));

    EXPECT_TRUE(FileSystem::isLengthLimitExists());
    EXPECT_EQ(259, FileSystem::maxPathLength());
    EXPECT_EQ(250, FileSystem::maxSelectablePathLength());
    EXPECT_EQ(50, FileSystem::recommendedMaxPathLength());
}

TEST(FileSystem, OutsideNamesStayInsideTheFolder)
{
    QTemporaryDir folder;
    // Names that are empty, become empty when filtered, or mean the folder itself or its parent. A
    // generated name of 36 characters has to take their place, also for "..", which the filter
    // alone lets through for files.
    for (const char* name : {"..", ".", "", ":?"})
    {
        SCOPED_TRACE(name);
        for (const QString& path :
             {FileSystem::generateFilePath(folder.path(), QString::fromLatin1(name)),
              FileSystem::generateUniqueFilePath(folder.path(), QString::fromLatin1(name))})
        {
            EXPECT_EQ(QDir(folder.path()).absolutePath(), QFileInfo(path).absolutePath());
            EXPECT_EQ(36, QFileInfo(path).fileName().size()) << path.toStdString();
        }
    }
    const QString escaped =
        FileSystem::generateUniqueFilePath(folder.path(), QStringLiteral("../../etc/passwd"));
    // The slashes must not survive as separators: the result has to lie directly in the folder.
    EXPECT_EQ(QDir(folder.path()).absolutePath(), QFileInfo(escaped).absolutePath());
}

TEST(FileSystem, GenerateUniqueFilePath)
{
    QTemporaryDir folder;
    const QDir dir(folder.path());
    // A free name is used as it is, without a number.
    EXPECT_EQ(
        dir.absoluteFilePath(QStringLiteral("video.mp4")),
        FileSystem::generateUniqueFilePath(folder.path(), QStringLiteral("video"), QStringLiteral(".mp4")));
    makeFile(dir.absoluteFilePath(QStringLiteral("video.mp4")));
    makeFile(dir.absoluteFilePath(QStringLiteral("video (2).mp4")));
    // The plain name counts as the first, so numbers start at 2; "video (2).mp4" is taken as well,
    // which leaves 3.
    EXPECT_EQ(
        dir.absoluteFilePath(QStringLiteral("video (3).mp4")),
        FileSystem::generateUniqueFilePath(folder.path(), QStringLiteral("video"), QStringLiteral(".mp4")));
    // A folder occupies a name just as a file does.
    dir.mkdir(QStringLiteral("video (3).mp4"));
    EXPECT_EQ(
        dir.absoluteFilePath(QStringLiteral("video (4).mp4")),
        FileSystem::generateUniqueFilePath(folder.path(), QStringLiteral("video"), QStringLiteral(".mp4")));

    // A name that fills the path limit is cut for the number and stays at 259.
    const QString ext = QStringLiteral(".jpg");
    // The length that brings folder, slash, base name and extension to exactly 259 characters.
    const QString base(259 - dir.absolutePath().size() - 1 - ext.size(), QLatin1Char('b'));
    makeFile(dir.absoluteFilePath(base + ext));
    const QString numbered = FileSystem::generateUniqueFilePath(folder.path(), base, ext);
    EXPECT_EQ(259, numbered.size());
    // " (2)" needs 4 characters, so the base name loses 5 and gains "~", and the total stays the
    // same.
    EXPECT_TRUE(numbered.endsWith(QStringLiteral("b~ (2).jpg"))) << numbered.toStdString();

    // With no name given a generated one is used, without an extension.
    const QString unnamed = FileSystem::generateUniqueFilePath(folder.path());
    EXPECT_EQ(36, QFileInfo(unnamed).fileName().size());
}

TEST(FileSystem, GeneratePartFilePath)
{
    // The original extension is replaced by a generated id and ".part", so two downloads to the
    // same target get different part files.
    const QRegularExpression part(QStringLiteral("^/dl/video\\.[0-9a-f-]{36}\\.part$"));
    EXPECT_TRUE(part.match(FileSystem::generatePartFilePath(QStringLiteral("/dl/video.mp4"))).hasMatch());

    // This path itself fits with 248 characters, but its part file would need 4 + 240 + 1 + 36 + 5
    // = 286. It is therefore placed in the temporary folder.
    const QString longPath = QStringLiteral("/dl/") + QString(240, QLatin1Char('v')) + QStringLiteral(".mp4");
    const QString moved = FileSystem::generatePartFilePath(longPath);
    EXPECT_EQ(QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).absolutePath(),
              QFileInfo(moved).absolutePath());
    EXPECT_LE(moved.size(), 259);
    EXPECT_TRUE(moved.endsWith(QStringLiteral(".part")));
}

// Three levels with a file on each and a hidden file at the top, enough to tell apart operations
// that stop at the first level, go all the way down or overlook hidden files.
class Tree : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = QDir(folder.path()).absoluteFilePath(QStringLiteral("tree"));
        makeFile(root + QStringLiteral("/a.txt"), "a");
        makeFile(root + QStringLiteral("/.hidden"), "h");
        makeFile(root + QStringLiteral("/sub/b.txt"), "b");
        makeFile(root + QStringLiteral("/sub/deeper/c.txt"), "c");
    }
    QString path(const QString& relative) const { return root + QLatin1Char('/') + relative; }

    // Tests put their copies beside root in this folder, so its removal at the end clears them as
    // well.
    QTemporaryDir folder;
    QString root;
};

TEST_F(Tree, RemoveVariants)
{
    // Removing what does not exist is reported as a failure. The steps after this one build on
    // each other, each working on what the one before left in the tree.
    EXPECT_FALSE(FileSystem::remove(path(QStringLiteral("missing"))));

    // Only the files directly inside go; folders and the folder itself stay.
    EXPECT_TRUE(FileSystem::remove(root, true, false));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("a.txt"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral(".hidden"))));
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("sub/deeper/c.txt"))));

    // Files go, then the folder only if nothing else is left.
    EXPECT_FALSE(FileSystem::remove(path(QStringLiteral("sub")), false, false));
    // The call returned false because the folder is still there, yet its file is gone: a false
    // result does not mean that nothing was changed.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("sub/b.txt"))));
    EXPECT_TRUE(QFileInfo::exists(path(QStringLiteral("sub/deeper"))));

    // The whole content, keeping the folder.
    EXPECT_TRUE(FileSystem::remove(root, true, true));
    // Hidden and System are named so that a leftover dot file or broken link would count as
    // content.
    EXPECT_TRUE(QDir(root).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
    EXPECT_TRUE(QFileInfo(root).isDir());

    // Puts nested content back, so that the plain call has a whole tree to take down.
    makeFile(path(QStringLiteral("x/y.txt")));
    EXPECT_TRUE(FileSystem::remove(root));
    EXPECT_FALSE(QFileInfo::exists(root));
}

TEST_F(Tree, RemovingALinkKeepsWhatItPointsTo)
{
    QTemporaryDir other;
    makeFile(other.filePath(QStringLiteral("keep.txt")));
    const QString link = path(QStringLiteral("link"));
    // The link points to a folder with a file in it; a removal that followed the link would delete
    // keep.txt.
    ASSERT_TRUE(QFile::link(other.path(), link));
    EXPECT_TRUE(FileSystem::remove(link));
    // isSymLink() looks at the link itself, whereas exists() would follow it to the other folder.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(other.filePath(QStringLiteral("keep.txt"))));
}

TEST_F(Tree, CopyVariants)
{
    const QString target = QDir(folder.path()).absoluteFilePath(QStringLiteral("copy"));
    // A missing source fails before any target exists.
    EXPECT_FALSE(FileSystem::copy(path(QStringLiteral("missing")), target));

    EXPECT_TRUE(FileSystem::copy(root, target));
    for (const char* file : {"a.txt", ".hidden", "sub/b.txt", "sub/deeper/c.txt"})
        EXPECT_EQ(content(path(QString::fromLatin1(file))),
                  content(target + QLatin1Char('/') + QString::fromLatin1(file)))
            << file;

    const QString flat = QDir(folder.path()).absoluteFilePath(QStringLiteral("flat"));
    // The last argument turns subfolders off: only the files at the top are copied and sub is not
    // even created.
    EXPECT_TRUE(FileSystem::copy(root, flat, false, false));
    EXPECT_TRUE(QFile::exists(flat + QStringLiteral("/a.txt")));
    EXPECT_FALSE(QFileInfo::exists(flat + QStringLiteral("/sub")));

    // Without overwrite an existing file stops the copy.
    makeFile(path(QStringLiteral("a.txt")), "new a");
    // The target from the first copy is still there. Its a.txt keeps the old "a", which shows that
    // the changed source was not written over it.
    EXPECT_FALSE(FileSystem::copy(root, target));
    EXPECT_EQ(QByteArray("a"), content(target + QStringLiteral("/a.txt")));

    EXPECT_TRUE(FileSystem::copy(root, target, true));
    EXPECT_EQ(QByteArray("new a"), content(target + QStringLiteral("/a.txt")));
    // Over a read-only target too, leaving no temporary file behind.
    QFile::setPermissions(target + QStringLiteral("/a.txt"), QFileDevice::ReadOwner);
    // New content again, so that the next check can tell a real replacement from a copy that did
    // nothing.
    makeFile(path(QStringLiteral("a.txt")), "newer a");
    EXPECT_TRUE(FileSystem::copy(path(QStringLiteral("a.txt")), target + QStringLiteral("/a.txt"), true));
    EXPECT_EQ(QByteArray("newer a"), content(target + QStringLiteral("/a.txt")));
    // Hidden entries are not listed without QDir::Hidden, hence no .hidden among the expected
    // names.
    EXPECT_EQ(QStringList({QStringLiteral("a.txt"), QStringLiteral("sub")}),
              QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot));
}

TEST_F(Tree, FailedOverwriteKeepsTheOldTarget)
{
    const QString source = path(QStringLiteral("big.bin"));
    // 65536 bytes, well above the 4096 handed to the helper below, so the copy cannot complete.
    makeFile(source, QByteArray(64 * 1024, 'n'));
    const QString target = QDir(folder.path()).absoluteFilePath(QStringLiteral("installed.bin"));
    makeFile(target, "old installed file");

    const test::ProcessResult result =
        test::runHelper({QStringLiteral("copy-limited"), source, target, QStringLiteral("4096")});
    // The helper itself must end normally; that the copy failed is told by its output in the next
    // check.
    ASSERT_EQ(0, result.exitCode) << result.err.toStdString();
    EXPECT_EQ(QStringLiteral("failed\n"), result.out);
    // The old file has to be whole, neither emptied nor partly overwritten by the failed attempt.
    EXPECT_EQ(QByteArray("old installed file"), content(target));
    // Hidden entries are listed here, so a partial copy left under a dot name would be noticed
    // too. The tree beside the target comes from the fixture.
    EXPECT_EQ(QStringList({QStringLiteral("installed.bin"), QStringLiteral("tree")}),
              QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST(FileSystem, Locations)
{
    const QString data = FileSystem::location(QStandardPaths::DataLocation, true, true);
    // BaseTests appears twice because DataLocation already ends in organisation and application
    // name, and the application name is added once more.
    EXPECT_TRUE(data.endsWith(QStringLiteral("/Velquor Test/BaseTests/BaseTests"))) << data.toStdString();
    EXPECT_TRUE(data.startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
    EXPECT_TRUE(QFileInfo(data).isDir());
    // The folder exists by now, and asking again must give the same path.
    EXPECT_EQ(data, FileSystem::location(QStandardPaths::DataLocation, true, true));

    const QString documents = FileSystem::location(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation).value(0), documents);

    // Nothing is made without makeDirectory.
    const QString cache = FileSystem::location(QStandardPaths::CacheLocation, true, false);
    EXPECT_FALSE(cache.isEmpty());
    // The path is worked out and returned, but the folder must not appear on disk.
    EXPECT_FALSE(QFileInfo::exists(cache));

    const QString appDir = QDir(QCoreApplication::applicationDirPath()).absolutePath();
    // Resources are looked for beside the executable, whatever the working directory is.
    EXPECT_EQ(appDir, FileSystem::location(FileSystem::ResourcesLocation));
    // A value that location() does not know gives an empty path, not some default folder.
    EXPECT_EQ(QString(), FileSystem::location(static_cast<FileSystem::Location>(1)));
}

} // namespace
} // namespace Base
