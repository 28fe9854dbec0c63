/*
 * Tests the settings view model against real settings, key file and autostart state, which the
 * fixture puts back to a known start before each test. A test normally builds a model through
 * make(), calls restore() as a program start would, and then looks at what ended up in the model,
 * the settings, the key store and the log. ScriptedKeyStore takes the place of the real key store
 * where a test needs to choose its answers or count its writes. Two models made one after the
 * other within a test stand for two starts of the program, since they share whatever was stored.
 */
#include "TandrelBase/ViewModel/SettingsViewModel.h"

#include <sys/stat.h>

#include <cstdlib>
#include <functional>

#include <QAction>
#include <QDBusConnection>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <Base/AutoStart.h>
#include <Base/FileSystem.h>
#include <Notification/UserNotificationCenter.h>
#include <SoftwareUpdate/Manager.h>
#include <velquor/instagramcommunity/common/Settings.h>
#include <velquor/instagramcommunity/core/ApplicationContext.h>

#include <gtest/gtest.h>

#include "TandrelBase/CredentialKeyStore.h"
#include "TestSupport.h"

namespace TandrelBase
{
namespace ViewModel
{
namespace
{

using test::kTimeout;

// The application's part: the storages (not needed here).
class TestSettingsViewModel : public SettingsViewModel
{
public:
    using SettingsViewModel::SettingsViewModel;
    boost::shared_ptr<Model::EmojiStorage> emojiStorage() const override { return nullptr; }
    boost::shared_ptr<Model::LocationStorage> locationStorage() const override { return nullptr; }
};

// A store whose answers the test chooses.
class ScriptedKeyStore : public CredentialKeyStore
{
public:
    // Left as it is, this answer makes restore() create a key and store it; the tests use that to
    // obtain a key made by the engine.
    Lookup lookup;
    bool writable = true;
    // Holds every attempted write in order, refused ones included.
    std::vector<std::string> written;

    Lookup read() override { return lookup; }
    bool write(const std::string& key) override
    {
        // Recorded before the answer is given, so the case of a refusing store still counts one
        // write.
        written.push_back(key);
        return writable;
    }
    QString kind() const override { return QStringLiteral("scripted"); }
};

// Reads the raw file and not the values, so a test can search for a text under whatever key it
// might stand. A file that cannot be opened gives a null string.
QString settingsText()
{
    QSettings settings;
    // Pending changes may still be in memory; without the sync the file could lag behind what was
    // set.
    settings.sync();
    QFile file(settings.fileName());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class SettingsViewModelTest : public ::testing::Test
{
protected:
    // Settings, key file and autostart entry outlive a model and a test, so each test starts by
    // clearing all three. Autostart must be off here for the first-start test to see it being
    // switched on.
    void SetUp() override
    {
        test::clearSettings();
        QFile::remove(CredentialKeyStore::defaultFilePath());
        Base::AutoStart::setEnabled(false);
        centre_ = Notification::UserNotificationCenter::initialize();
        // One manager serves all models of a test, and the test can ask it directly whether a
        // setting reached it.
        manager_ = QSharedPointer<SoftwareUpdate::Manager>::create();
    }

    // Removes what would otherwise remain on the machine after the last test.
    void TearDown() override
    {
        Base::AutoStart::setEnabled(false);
        QFile::remove(CredentialKeyStore::defaultFilePath());
    }

    // Without a store the model keeps the one it chooses itself, which the first-start test relies
    // on. A given store is set before the model is handed out, hence before restore() reads the
    // key.
    std::unique_ptr<TestSettingsViewModel> make(std::shared_ptr<CredentialKeyStore> store = nullptr)
    {
        auto model = std::make_unique<TestSettingsViewModel>(manager_);
        if (store)
            model->setCredentialKeyStore(std::move(store));
        return model;
    }

    // The filter matches the one the key store table applies to its own capture, so both count the
    // same kind of record.
    std::vector<std::string> errors() const { return log_.messages("app_Tandrel", 4); }

    QSharedPointer<Notification::UserNotificationCenter> centre_;
    QSharedPointer<SoftwareUpdate::Manager> manager_;
    Gui::test::LogCapture log_;
};

// Plays two starts. The first must create the key file and switch autostart on; the second, after
// the user has switched autostart off, must change neither.
TEST_F(SettingsViewModelTest, FirstStartKeepsTheKeyInAPrivateFileAndSwitchesAutostartOnOnce)
{
    std::string key;
    {
        const auto model = make();
        EXPECT_FALSE(model->context());
        model->setDebugMode(true); // no engine yet: nothing to do
        model->restore();
        ASSERT_TRUE(model->context());
        // No tray offscreen: the preference reads off, whatever is stored.
        EXPECT_FALSE(model->isSystemTrayIconVisible());
        EXPECT_FALSE(model->isBetaAccessEnabled());
        EXPECT_FALSE(model->isPreventSleepEnabled());
        EXPECT_TRUE(model->isTandrelNotificationsEnabled());
        // Started by hand: the window shows.
        EXPECT_FALSE(model->isHideOnStartup());
    }
    // No Secret Service answers here: the key sits in a file only its owner reads.
    const QString path = CredentialKeyStore::defaultFilePath();
    struct stat info;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    // The mask drops the file type bits that stat() puts into the same field: a regular file reads
    // 0100600 and leaves 0600.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    key = file.readAll().toStdString();
    // Base64 with at least 40 characters before the padding, which is 30 bytes or more of key.
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9+/]{40,}=*$").match(QString::fromStdString(key)).hasMatch())
        << key;
    const QString ini = settingsText();
    // Neither the key itself nor the name it was once stored under may show up in the settings
    // file.
    EXPECT_FALSE(ini.contains(QString::fromStdString(key)));
    EXPECT_FALSE(ini.contains("accountsKey"));
    EXPECT_TRUE(Base::AutoStart::isEnabled());
    // This stored mark outlasts the model, so the second start can tell that autostart was already
    // set up once.
    EXPECT_EQ(QSettings().value("Settings/autostartInitialized"), QVariant(true));

    // The user switches autostart off; the next start leaves it off and the key as it was.
    Base::AutoStart::setEnabled(false);
    {
        const auto model = make();
        model->restore();
    }
    EXPECT_FALSE(Base::AutoStart::isEnabled());
    // The earlier readAll() left the position at the end; without going back the second read would
    // return nothing.
    file.seek(0);
    EXPECT_EQ(file.readAll().toStdString(), key);
    EXPECT_TRUE(errors().empty());
}

// One row per answer a store can give. The rule behind the counts: a new key is made only when the
// store says that none exists. A refused key is left in place and a store that fails to answer is
// not written to, because replacing a key would cut off the data protected by the old one.
TEST_F(SettingsViewModelTest, KeyStoreFailuresNeverLeaveAKeyThatWouldBeLost)
{
    const struct
    {
        const char* name;
        CredentialKeyStore::Status status;
        std::string stored;
        bool writable;
        // Counts attempts, not successes: the store that refuses the new key still expects 1.
        std::size_t expectedWrites;
        std::size_t expectedErrors;
    } cases[] = {
        {"found and accepted", CredentialKeyStore::Status::Found, "", true, 0, 0},
        {"found but refused by the engine: kept", CredentialKeyStore::Status::Found, "not a key", true, 0, 1},
        {"missing: a new key is stored", CredentialKeyStore::Status::Missing, "", true, 1, 0},
        {"missing and the store refuses it", CredentialKeyStore::Status::Missing, "", false, 1, 1},
        {"store does not answer: no new key", CredentialKeyStore::Status::Failed, "", true, 0, 1},
    };
    // A key the engine made itself, for the accepted case.
    std::string goodKey;
    {
        auto store = std::make_shared<ScriptedKeyStore>();
        const auto model = make(store);
        model->restore();
        // An ASSERT, because the next line reads element 0.
        ASSERT_EQ(store->written.size(), 1u);
        goodKey = store->written[0];
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A capture per case keeps one case's errors out of the next one's count.
        Gui::test::LogCapture log;
        auto store = std::make_shared<ScriptedKeyStore>();
        // A Found case with nothing in stored gets the engine's own key, which is only known at
        // run time. "not a key" goes through unchanged, and so does the value of the Missing and
        // Failed cases.
        store->lookup = {
            c.status, c.status == CredentialKeyStore::Status::Found && c.stored.empty() ? goodKey : c.stored};
        store->writable = c.writable;
        const auto model = make(store);
        model->restore();
        EXPECT_EQ(store->written.size(), c.expectedWrites);
        EXPECT_EQ(log.messages("app_Tandrel", 4).size(), c.expectedErrors);
        // The key must not reach the log at any level, so all records are searched and not just
        // the errors.
        for (const auto& record : log.records())
            EXPECT_EQ(record.message.find(goodKey), std::string::npos);
        EXPECT_FALSE(settingsText().contains("accountsKey"));
    }
}

// The move has two halves, and both are checked: the store receives exactly the old key, and the
// settings lose it. A newly made key in the store would differ from legacy and fail.
TEST_F(SettingsViewModelTest, AKeyLeftInTheSettingsFileMovesToTheStore)
{
    auto store = std::make_shared<ScriptedKeyStore>();
    const auto model = make(store);
    // An engine-made key, written where older versions kept it.
    {
        // A separate store takes this model's key, so the one under test starts without any
        // writes.
        auto first = std::make_shared<ScriptedKeyStore>();
        const auto other = make(first);
        other->restore();
        QSettings().setValue("Settings/accountsKey", QString::fromStdString(first->written.at(0)));
    }
    // Read before restore(), which removes the entry.
    const std::string legacy = QSettings().value("Settings/accountsKey").toString().toStdString();
    model->restore();
    EXPECT_EQ(store->written, std::vector<std::string>{legacy});
    EXPECT_FALSE(QSettings().contains("Settings/accountsKey"));
    EXPECT_TRUE(errors().empty());
}

// The cases run in order on one model and build on each other: "beta access unchanged" needs the
// initial false, and the following case leaves it at true for the checks after the loop.
TEST_F(SettingsViewModelTest, SettersChangeWriteAndSignalOnlyWhenTheyShould)
{
    const auto model = make(std::make_shared<ScriptedKeyStore>());
    // Stored before restore(), so the model has had the chance to read it.
    QSettings().setValue("Settings/preventSleep", true);
    model->restore();
    // Sleep prevention is unavailable here: stored true still reads false.
    EXPECT_FALSE(model->isPreventSleepEnabled());
    EXPECT_FALSE(model->isSystemTrayAvailable());
    // Drops what was stored above and by restore(), so that a key found after a setter was written
    // by that setter.
    test::clearSettings();

    const struct
    {
        const char* name;
        std::function<void()> set;
        // Looked up by its text at run time, so it must equal the declared signal letter for
        // letter, including its spelling.
        const char* signal;
        int emitted;
        const char* key;
        // An invalid QVariant means that the key must be absent, which is what QSettings returns
        // for a key it does not have.
        QVariant written;
    } cases[] = {
        {"tray icon without a tray", [&] { model->setSystemTrayIconVisible(false); },
         SIGNAL(systemTrayIconVisibleChanged()), 0, "Settings/systemTrayIconVisible", QVariant()},
        {"sleep prevention unavailable", [&] { model->setPreventSleepEnabled(true); },
         SIGNAL(preventSleepEnabledChanged()), 0, "Settings/preventSleep", QVariant()},
        {"beta access unchanged", [&] { model->setBetaAccessEnabled(false); },
         SIGNAL(betaAccessEnabledChanged()), 0, "Settings/betaAccessEnabled", QVariant()},
        {"beta access on", [&] { model->setBetaAccessEnabled(true); }, SIGNAL(betaAccessEnabledChanged()), 1,
         "Settings/betaAccessEnabled", QVariant(true)},
        {"notifications unchanged", [&] { model->setTandrelNotificationsEnabled(true); },
         SIGNAL(tandrelNotificaitonsEnabledChanged()), 0, "Settings/tandrelNotificationsEnabled", QVariant()},
        {"notifications off", [&] { model->setTandrelNotificationsEnabled(false); },
         SIGNAL(tandrelNotificaitonsEnabledChanged()), 1, "Settings/tandrelNotificationsEnabled",
         QVariant(false)},
        {"system notifications: always signalled", [&] { model->setSystemNotificationsEnabled(false); },
         SIGNAL(systemNotificationsEnabledChanged()), 1, "Settings/systemNotificationsEnabled", QVariant()},
        {"sound: always signalled", [&] { model->setNotificationSoundEnabled(false); },
         SIGNAL(notificationSoundEnabledChanged()), 1, "Settings/notificationSoundEnabled", QVariant()},
        {"autostart: always signalled, never stored", [&] { model->setAutostartEnabled(true); },
         SIGNAL(autostartEnabledChanged()), 1, "Settings/autostartInitialized", QVariant()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Made before the setter runs and anew for each case, so the count belongs to this one
        // call.
        QSignalSpy spy(model.get(), c.signal);
        c.set();
        EXPECT_EQ(spy.count(), c.emitted);
        EXPECT_EQ(QSettings().value(c.key), c.written);
    }
    EXPECT_TRUE(model->isBetaAccessEnabled());
    // The model passes the switch on to the shared update manager instead of only keeping it for
    // itself.
    EXPECT_TRUE(manager_->isBetaAccessEnabled());
    EXPECT_TRUE(model->isAutostartEnabled());
}

// Both models call createSdkSettings() without restore(), so the settings can be checked without
// starting an engine.
TEST_F(SettingsViewModelTest, EngineSettingsComeFromTheDataFolderAndTheEndpoints)
{
    {
        const auto model = make();
        const auto settings = model->createSdkSettings();
        const QString folder = Base::FileSystem::location(QStandardPaths::DataLocation, true, false);
        EXPECT_TRUE(folder.startsWith(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
        EXPECT_EQ(settings.tempPath(), folder.toStdString());
        EXPECT_EQ(settings.dbFile(), (folder + "/context.db").toStdString());
        EXPECT_EQ(settings.version(), "1.2.3");
        // The maker's addresses are off unless configured.
        EXPECT_TRUE(settings.internalSettingsUrl().empty());
        EXPECT_TRUE(settings.restrictionSettingsUrl().empty());
        EXPECT_EQ(settings.settingsFileForClassificatorsUrl(), "");
        EXPECT_EQ(settings.logName(), "");
        EXPECT_FALSE(settings.disableActivityFeed());
    }
    QSettings().setValue("Endpoints/internalSettings", "https://maker.test/internal.json");
    QSettings().setValue("Endpoints/restrictionSettings", "https://maker.test/restriction.json");
    const auto model = make();
    model->setInternalSettingsUrl("");
    // This address is handed over through a setter, while the two expected as one-element lists
    // come from the Endpoints group.
    model->setClassificatorsSettingsUrl("https://maker.test/classificators.json");
    const auto settings = model->createSdkSettings();
    EXPECT_EQ(settings.internalSettingsUrl(), std::vector<std::string>{"https://maker.test/internal.json"});
    EXPECT_EQ(settings.restrictionSettingsUrl(),
              std::vector<std::string>{"https://maker.test/restriction.json"});
    EXPECT_EQ(settings.settingsFileForClassificatorsUrl(), "https://maker.test/classificators.json");
}

// Covers the failure before the engine exists: restore() throws, names the folder and leaves the
// model without a context.
TEST_F(SettingsViewModelTest, ADataFolderThatCannotBeMadeFailsWithItsPath)
{
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    // /dev/null is a device and not a folder, so nothing can be created below it, whatever rights
    // the test runs with.
    qputenv("XDG_DATA_HOME", "/dev/null/data");
    const auto model = make(std::make_shared<ScriptedKeyStore>());
    try
    {
        model->restore();
        ADD_FAILURE() << "restore() succeeded";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_NE(std::string(error.what()).find("/dev/null/data"), std::string::npos) << error.what();
        // The message is about the folder, so the failure came before the database file was tried.
        EXPECT_EQ(std::string(error.what()).find("context.db"), std::string::npos) << error.what();
    }
    // The environment belongs to the whole process; the tests after this one need the real folder
    // again.
    qputenv("XDG_DATA_HOME", previous);
    EXPECT_FALSE(model->context());
}

// The status entry is a label inside the menu: hidden while there is no text, and disabled even
// while it shows. The list is fetched once, so the later checks also show that the same action is
// updated and not replaced.
TEST_F(SettingsViewModelTest, TrayMenuOffersOpenStatusAndQuit)
{
    const auto model = make();
    const QList<QAction*> actions = model->trayMenu()->actions();
    // An ASSERT, since the lines below index up to 3.
    ASSERT_EQ(actions.size(), 4);
    EXPECT_EQ(actions[0]->text(), "Open tandrelbase-tests");
    EXPECT_FALSE(actions[1]->isVisible());
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_TRUE(actions[2]->isSeparator());
    EXPECT_EQ(actions[3]->text(), "Quit tandrelbase-tests");
    EXPECT_EQ(actions[3]->shortcut(), QKeySequence(QKeySequence::Quit));
    EXPECT_FALSE(model->trayIcon()->icon().isNull());

    model->setStatusText("Posting 2 of 5");
    EXPECT_TRUE(actions[1]->isVisible());
    EXPECT_EQ(actions[1]->text(), "Posting 2 of 5");
    // Showing the text must not turn the entry into something that can be clicked.
    EXPECT_FALSE(actions[1]->isEnabled());
    model->setStatusText("");
    EXPECT_FALSE(actions[1]->isVisible());
}

} // namespace
} // namespace ViewModel
} // namespace TandrelBase
