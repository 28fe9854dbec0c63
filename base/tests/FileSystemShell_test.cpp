// show() and open() against a private session bus and a stand-in xdg-open.

#include "Base/FileSystem.h"

#include <functional>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include "TestSupport.h"

namespace Base
{
namespace test
{

// Answers ShowItems like a file manager and remembers what it was asked.
class FakeFileManager : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // Filled when a D-Bus call arrives, which needs the event loop to turn.
    QStringList shown;

public slots:
    // The slot's name and argument types make up the D-Bus method that callers look for, so the
    // unused startupId has to stay in the signature.
    void ShowItems(const QStringList& uris, const QString& startupId) { shown += uris; }
};

} // namespace test

namespace
{

using test::processUntil;

class Shell : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // xdg-open stand-in: appends its arguments to a file.
        const QString bin = folder.filePath(QStringLiteral("bin"));
        QDir().mkpath(bin);
        opened = folder.filePath(QStringLiteral("opened.txt"));
        const QString script = bin + QStringLiteral("/xdg-open");
        test::writeText(script, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + QFile::encodeName(opened) + "'\n");
        // Without the execute permission the search through PATH would pass over the script.
        QFile::setPermissions(script,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        oldPath = qgetenv("PATH");
        // The old value stays behind the new folder, so other programs such as dbus-daemon are
        // still found.
        qputenv("PATH", QFile::encodeName(bin) + ':' + oldPath);

        // The space in the name makes the tests cover encoding: the URI has to contain
        // shot%201.jpg.
        file = folder.filePath(QStringLiteral("photos/shot 1.jpg"));
        QDir().mkpath(folder.filePath(QStringLiteral("photos")));
        test::writeText(file, "jpeg");
    }
    void TearDown() override { qputenv("PATH", oldPath); }

    QStringList openedLines() const
    {
        return test::readText(opened).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QTemporaryDir folder;
    QString opened;
    QString file;
    QByteArray oldPath;
};

// The program's session bus is a private dbus-daemon: set before anything
// in this program first connects to the session bus.
class SessionBus
{
public:
    SessionBus()
    {
        // With --nofork the daemon stays our child, so the destructor can end it. It prints its
        // address on standard output, where the constructor reads it as the first line.
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address=1")});
        if (daemon_.waitForStarted(5000) && daemon_.waitForReadyRead(5000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
        // If the daemon did not start, the variable is left as it was and address() stays empty,
        // which the test checks.
        if (!address_.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", address_.toUtf8());
    }
    ~SessionBus()
    {
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    const QString& address() const { return address_; }

private:
    QProcess daemon_;
    QString address_;
};

TEST_F(Shell, OpenUsesTheDesktopsDefaultApplication)
{
    // Asked for first, so that a request for the missing file would show up as an extra line
    // before the expected one.
    FileSystem::open(folder.filePath(QStringLiteral("missing")));
    FileSystem::open(file);
    ASSERT_TRUE(processUntil([&] { return !openedLines().isEmpty(); }));
    EXPECT_EQ(QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)}, openedLines());
}

TEST_F(Shell, ShowFolderOpensIt)
{
    FileSystem::show(folder.filePath(QStringLiteral("photos")));
    ASSERT_TRUE(processUntil([&] { return !openedLines().isEmpty(); }));
    EXPECT_EQ(
        QStringList{
            QUrl::fromLocalFile(folder.filePath(QStringLiteral("photos"))).toString(QUrl::FullyEncoded)},
        openedLines());
}

TEST_F(Shell, ShowFileAsksTheFileManagerOverDBus)
{
    SessionBus bus;
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected());

    // No file manager on the bus: the folder is opened instead.
    FileSystem::show(file);
    ASSERT_TRUE(processUntil([&] { return !openedLines().isEmpty(); }));
    // canonicalPath() is the folder holding the file, with symbolic links resolved; the file name
    // is not part of it.
    const QString folderUrl =
        QUrl::fromLocalFile(QFileInfo(file).canonicalPath()).toString(QUrl::FullyEncoded);
    EXPECT_EQ(QStringList{folderUrl}, openedLines());

    // A file manager on its own connection gets the file's URI.
    QDBusConnection other = QDBusConnection::connectToBus(bus.address(), QStringLiteral("file-manager"));
    ASSERT_TRUE(other.isConnected());
    // Lives in this same process and thread, so it can answer only while processUntil() turns the
    // event loop.
    test::FakeFileManager manager;
    // The object is registered before the service name: once the name is visible, a call may come
    // in and must find the object.
    ASSERT_TRUE(other.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                                     QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(other.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    FileSystem::show(file);
    ASSERT_TRUE(processUntil([&] { return !manager.shown.isEmpty(); }));
    EXPECT_EQ(
        QStringList{QUrl::fromLocalFile(QFileInfo(file).canonicalFilePath()).toString(QUrl::FullyEncoded)},
        manager.shown);
    // Still the one line from the first show(): with a file manager answering, the folder is not
    // opened as well.
    EXPECT_EQ(1, openedLines().size());
    other.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    // Closes the named connection, which would otherwise stay in Qt's list under this name after
    // the test.
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
}

} // namespace
} // namespace Base

#include "FileSystemShell_test.moc"
