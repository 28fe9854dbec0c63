/*
 * Runs the credential key store against a private gnome-keyring daemon and against a plain file,
 * and checks the results from outside as well as through the store itself. The fixture brings up a
 * bus, then the daemon, then a connection, and polls until a store can be made; teardown undoes
 * this in reverse. Test bodies write through the store and compare with what secret-tool, stat or
 * the raw settings file shows. The file store's own test uses no fixture and needs no daemon.
 */
#include "TandrelBase/CredentialKeyStore.h"

#include <sys/stat.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <QSettings>

#include <Notification/UserNotificationCenter.h>
#include <SoftwareUpdate/Manager.h>

#include <gtest/gtest.h>

#include "TandrelBase/ViewModel/SettingsViewModel.h"
#include "TestSupport.h"

namespace TandrelBase
{
namespace
{

using test::kTimeout;

const QString kApplication = QStringLiteral("Velquor Test/tandrelbase-tests");

// gnome-keyring's Secret Service on a bus of its own, with an unlocked
// login collection in a temporary home.
class SecretServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable("gnome-keyring-daemon");
        // After a skip here gtest leaves out the test body but still calls TearDown, which
        // therefore has to cope with a connection that was not made and a process that was not
        // started.
        if (daemon.isEmpty() || QStandardPaths::findExecutable("secret-tool").isEmpty())
            GTEST_SKIP() << "gnome-keyring or secret-tool is not installed (scripts/install-deps)";
        ASSERT_TRUE(bus_.start(home_.filePath("bus")));
        const QString runtime = home_.filePath("runtime");
        QDir().mkpath(runtime);
        // The XDG base directory specification wants the runtime directory to be accessible to its
        // owner alone.
        QFile::setPermissions(runtime,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Kept as a member because lookedUp() hands the same list to secret-tool, which must reach
        // this bus and not the session of whoever runs the tests.
        environment_ = QStringList{"DBUS_SESSION_BUS_ADDRESS=" + QString::fromUtf8(bus_.address()),
                                   "XDG_DATA_HOME=" + home_.filePath("data"), "XDG_RUNTIME_DIR=" + runtime,
                                   "HOME=" + home_.path()};
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Split at the first '=' alone, since a bus address has its own:
        // "DBUS_SESSION_BUS_ADDRESS=unix:path=/x" gives the value "unix:path=/x".
        for (const QString& assignment : environment_)
            env.insert(assignment.section('=', 0, 0), assignment.section('=', 1));
        keyring_.setProcessEnvironment(env);
        keyring_.start(daemon, {"--unlock", "--components=secrets", "--foreground"});
        ASSERT_TRUE(keyring_.waitForStarted(kTimeout));
        // With --unlock the daemon reads the password from standard input up to its end, so the
        // channel has to be closed after writing.
        keyring_.write("test password");
        keyring_.closeWriteChannel();
        connection_ = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QString::fromUtf8(bus_.address()), "secret-service-test"));
        ASSERT_TRUE(connection_->isConnected());
        // A started process has not necessarily claimed its name on the bus yet, so the factory is
        // tried again until it stops returning null.
        ASSERT_TRUE(QTest::qWaitFor(
            [&]
            { return (store_ = CredentialKeyStore::secretService(*connection_, kApplication)) != nullptr; },
            kTimeout));
    }

    void TearDown() override
    {
        // The store goes before the connection it was made with. Qt keeps connections by name, so
        // without disconnectFromBus the next test's connectToBus would be given this old
        // connection under the same name.
        store_.reset();
        if (connection_)
        {
            connection_.reset();
            QDBusConnection::disconnectFromBus("secret-service-test");
        }
        if (keyring_.state() != QProcess::NotRunning)
        {
            keyring_.terminate();
            keyring_.waitForFinished(kTimeout);
        }
    }

    // What secret-tool, a client of its own, finds under our attributes.
    QString lookedUp()
    {
        const test::CommandResult result =
            test::run("secret-tool", {"lookup", "application", kApplication, "purpose", "accountsKey"}, {},
                      environment_);
        // The error text is returned in place of the key, so a failed comparison prints the
        // reason.
        return result.exitCode == 0 ? result.out.trimmed() : QString("secret-tool failed: " + result.err);
    }

    // Members are destroyed in reverse order, so the directory outlives the bus and the daemon
    // that use it.
    QTemporaryDir home_;
    test::PrivateBus bus_;
    QProcess keyring_;
    QStringList environment_;
    std::unique_ptr<QDBusConnection> connection_;
    std::shared_ptr<CredentialKeyStore> store_;
};

TEST_F(SecretServiceTest, KeepsOneKeyThatOtherClientsFindUnderItsAttributes)
{
    EXPECT_EQ(store_->kind(), "secret-service");
    EXPECT_EQ(store_->read().status, CredentialKeyStore::Status::Missing);
    ASSERT_TRUE(store_->write("first+key/AAAA=="));
    EXPECT_EQ(lookedUp(), "first+key/AAAA==");
    // Written again, the item is replaced, not doubled.
    ASSERT_TRUE(store_->write("second+key/BBBB=="));
    const CredentialKeyStore::Lookup lookup = store_->read();
    EXPECT_EQ(lookup.status, CredentialKeyStore::Status::Found);
    EXPECT_EQ(lookup.key, "second+key/BBBB==");
    EXPECT_EQ(lookedUp(), "second+key/BBBB==");
}

TEST_F(SecretServiceTest, AKeyAnEarlierRunKeptInTheFileStillCounts)
{
    const QString path = home_.filePath("config/app.accountsKey");
    ASSERT_TRUE(CredentialKeyStore::file(path)->write("from+file=="));
    // The keyring is still empty, so the first read can be answered by the file alone, although
    // kind() already names the keyring.
    const auto store = CredentialKeyStore::preferring(store_, CredentialKeyStore::file(path));
    EXPECT_EQ(store->kind(), "secret-service");
    EXPECT_EQ(store->read().key, "from+file==");
    ASSERT_TRUE(store->write("new+key=="));
    EXPECT_EQ(store->read().key, "new+key==");
}

// The application's settings object, storages aside.
class KeyringSettingsViewModel : public ViewModel::SettingsViewModel
{
public:
    using SettingsViewModel::SettingsViewModel;
    boost::shared_ptr<Model::EmojiStorage> emojiStorage() const override { return nullptr; }
    boost::shared_ptr<Model::LocationStorage> locationStorage() const override { return nullptr; }
};

TEST_F(SecretServiceTest, FirstStartPutsTheEngineKeyInTheKeyringOnly)
{
    test::clearSettings();
    const QString path = home_.filePath("config/app.accountsKey");
    const auto centre = Notification::UserNotificationCenter::initialize();
    std::string key;
    // Both passes build a new model over the same keyring: pass 0 records the key it finds, and
    // pass 1 must find that key again and not a fresh one.
    for (int start = 0; start < 2; ++start)
    {
        SCOPED_TRACE(start);
        KeyringSettingsViewModel model(QSharedPointer<SoftwareUpdate::Manager>::create());
        model.setCredentialKeyStore(CredentialKeyStore::preferring(store_, CredentialKeyStore::file(path)));
        model.restore();
        const CredentialKeyStore::Lookup lookup = store_->read();
        ASSERT_EQ(lookup.status, CredentialKeyStore::Status::Found);
        if (start == 0)
            key = lookup.key;
        // The second start reads the same key back.
        EXPECT_EQ(lookup.key, key);
    }
    EXPECT_EQ(lookedUp().toStdString(), key);
    EXPECT_FALSE(QFile::exists(path));
    QSettings settings;
    // Pending settings must reach the disk first, because the file is searched as raw bytes below.
    settings.sync();
    QFile ini(settings.fileName());
    ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
    EXPECT_FALSE(ini.readAll().contains(QByteArray::fromStdString(key)));
}

TEST(FileKeyStoreTest, WritesAPrivateFileAndMendsAWiderOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("nested/app.accountsKey");
    const auto store = CredentialKeyStore::file(path);
    EXPECT_EQ(store->kind(), "file");
    EXPECT_EQ(store->read().status, CredentialKeyStore::Status::Missing);
    ASSERT_TRUE(store->write("abc+/=="));
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(store->read().key, "abc+/==");
    EXPECT_FALSE(QFile::exists(path + ".tmp"));

    ::chmod(QFile::encodeName(path).constData(), 0644);
    // No write happens between the chmod to 0644 and the next stat, so it is this read that brings
    // the mode back to 0600.
    EXPECT_EQ(store->read().key, "abc+/==");
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A folder that cannot be made: the write fails and says so.
    EXPECT_FALSE(CredentialKeyStore::file("/dev/null/key")->write("x"));
    // No Secret Service on a dead bus.
    EXPECT_EQ(CredentialKeyStore::secretService(QDBusConnection::sessionBus(), "x"), nullptr);
}

} // namespace
} // namespace TandrelBase
