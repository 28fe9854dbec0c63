// The update manager against a loopback HTTPS server: feeds and packages
// made at test time, the installer start recorded by the package's own
// program.

#include <cstring>
#include <functional>
#include <memory>
#include <random>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/testkit/FakeProxies.h>
#include <velquor/testkit/LoopbackServer.h>

#include "../../base/tests/BusyPool.h"
#include "../../base/tests/LogCapture.h"
#include "SoftwareUpdate/Manager.h"
#include "TestSupport.h"

namespace SoftwareUpdate
{
namespace
{

using test::readFile;
using test::writeFile;
using velquor::testkit::Fault;
using velquor::testkit::LoopbackServer;
using velquor::testkit::Reply;

// Drives the update manager through check, download, extraction and installer start with real
// archives, and compares the signals and states it shows. Packages builds an archive, feed wraps
// its address and digest in XML, and serve puts both on the loopback server. makeManager then
// creates the manager with a SignalLog attached, and a test calls check, download or install and
// waits for logged events or a state. Server, network settings and program folder are shared by
// the managers of one test, so an answer or setting has to be in place before the step that uses
// it.
const QString kAppId = QStringLiteral("tandrel");

// True only if the program ended by itself with exit code 0. A program that can't be started or
// runs past 30 seconds makes waitForFinished return false, and the exit status is then not looked
// at.
bool run(const QString& program, const QStringList& arguments, const QString& folder)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

// Packages as the maker publishes them: <appId>/<appId>, here a script that
// writes its arguments to the file named by VELQUOR_UPDATE_RECORD.
class Packages
{
public:
    enum Content
    {
        Installer,
        // The files lie under "other" instead of kAppId, so the archive unpacks but holds no
        // program where the manager looks for it.
        WithoutAppFolder,
        // The readme is stored under the entry name ../escaped.txt, which points out of the folder
        // it is unpacked into.
        Escaping,
        NotAnArchive
    };

    // Returns the bytes of a new archive: 7z for the type "lzma", zip for any other. The archiver
    // runs inside the source folder, so entry names start with the top folder and not with a
    // temporary path.
    QByteArray make(const QString& type, Content content)
    {
        // A fresh name for each call, p1, p2 and so on. zip and 7zz add to an archive that already
        // exists, so a reused name would mix the files of two packages.
        const QString name = QStringLiteral("p%1").arg(++count_);
        const QString source = dir_.filePath(name);
        const QString archive = dir_.filePath(name + (type == QLatin1String("lzma") ? ".7z" : ".zip"));
        // Only the top folder changes its name; the script below it is called kAppId in either
        // case.
        const QString top = content == WithoutAppFolder ? QStringLiteral("other") : kAppId;
        if (content == NotAnArchive)
        {
            // The fixed seed gives the same bytes on every run, so a failure with them can be
            // repeated. No archiver is started for this content.
            std::mt19937 random(7);
            QByteArray bytes(20000, '\0');
            for (auto& c : bytes)
                c = char(random());
            return bytes;
        }
        // The script writes to a .part file and renames it when complete. The test waits for the
        // record to exist and reads it at once, so without the rename it could read a half-written
        // list.
        writeFile(source + "/" + top + "/" + kAppId,
                  "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$VELQUOR_UPDATE_RECORD.part\" && "
                  "mv \"$VELQUOR_UPDATE_RECORD.part\" \"$VELQUOR_UPDATE_RECORD\"\n",
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup);
        writeFile(source + "/" + top + "/share/readme.txt", "new copy\n");
        bool made;
        // bsdtar can rename entries while it archives: -s turns tandrel/share/readme.txt into
        // ../escaped.txt, and -P has it keep path names as given. The file itself stays inside the
        // source folder.
        if (content == Escaping)
            made = run("bsdtar",
                       {"-c", "-P", "--format", type == QLatin1String("lzma") ? "7zip" : "zip", "-s",
                        "|^" + top + "/share/readme.txt$|../escaped.txt|", "-f", archive, top},
                       source);
        else if (type == QLatin1String("lzma"))
            made = run("7zz", {"a", "-bd", "-y", archive, top}, source);
        else
            made = run("zip", {"-q", "-r", archive, top}, source);
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value. After a failed archiver the test goes on with whatever readFile
        // returns.
        EXPECT_TRUE(made);
        return readFile(archive);
    }

private:
    QTemporaryDir dir_;
    int count_ = 0;
};

// Lower-case hex digits, as toHex writes them; the test that wants upper case converts the result
// itself.
QString md5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// A feed with one item and one linux-64 enclosure. The type "lzma" puts address and digest into
// the sparkle:urlLzma and sparkle:md5Lzma attributes, any other into url and md5. An empty digest
// leaves the attribute in place with an empty value.
QByteArray feed(const QString& version, const QString& url, const QString& type, const QString& digest)
{
    const QString package =
        type == QLatin1String("lzma")
            ? QStringLiteral("sparkle:urlLzma=\"%1\" sparkle:md5Lzma=\"%2\"").arg(url, digest)
            : QStringLiteral("url=\"%1\" md5=\"%2\"").arg(url, digest);
    // The version fills both places marked %1, the title and sparkle:version. The arg call with
    // two values replaces them in one pass, so a percent sign with a digit inside the address
    // isn't taken for another place.
    return QStringLiteral(
               "<?xml version=\"1.0\"?>\n<rss version=\"2.0\" "
               "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item>"
               "<title>Version %1</title><link>https://tandrel.test/download</link>"
               "<description>Notes</description><sparkle:version>%1</sparkle:version>"
               "<enclosure sparkle:os=\"linux-64\" %2/></item></channel></rss>\n")
        .arg(version, package)
        .toUtf8();
}

// Every signal of the manager, in order; progress signals only counted.
struct SignalLog
{
    // The connections have no receiver object, so they last as long as the manager and write
    // through this pointer. The log must therefore outlive the manager it listens to.
    explicit SignalLog(Manager& manager)
    {
        // The state is read while the signal is being handled and stored as its number. Tests
        // build the same text from the enum value to compare.
        QObject::connect(&manager, &Manager::stateChanged,
                         [this, &manager]
                         { events << QStringLiteral("state %1").arg(int(manager.state())); });
        QObject::connect(&manager, &Manager::checkStarted, [this] { events << "checkStarted"; });
        QObject::connect(&manager, &Manager::updateNotAvailable, [this] { events << "updateNotAvailable"; });
        QObject::connect(&manager, &Manager::updateAvailable,
                         [this](const Patch& patch) { events << "updateAvailable " + patch.version; });
        QObject::connect(&manager, &Manager::updateFailed,
                         [this](Manager::Error error, const QString& text)
                         {
                             // Number and text are joined by a space, so a failure without text
                             // ends in one: "updateFailed 6 ". Expected strings have to keep that
                             // space.
                             events << QStringLiteral("updateFailed %1 %2").arg(int(error)).arg(text);
                             ++failures;
                         });
        // Counted outside the event list, since the number of these signals depends on how the
        // body arrives and would upset comparisons of the whole list.
        QObject::connect(&manager, &Manager::downloadProgress,
                         [this](qint64, qint64) { ++downloadProgress; });
        QObject::connect(&manager, &Manager::downloadCompleted, [this] { events << "downloadCompleted"; });
        QObject::connect(&manager, &Manager::extractProgress,
                         [this](int percent) { extractProgress << percent; });
        QObject::connect(&manager, &Manager::extractCompleted, [this] { events << "extractCompleted"; });
        QObject::connect(&manager, &Manager::quitRequested, [this] { events << "quitRequested"; });
    }

    // Matches a whole entry, version included. To find failures whatever their number and text,
    // the tests use events.filter("updateFailed"), which matches part of an entry.
    bool has(const QString& event) const { return events.contains(event); }

    QStringList events;
    int failures = 0;
    int downloadProgress = 0;
    QList<int> extractProgress;
};

// Public: the cases' set-up functions reach into it.
class UpdateManager : public ::testing::Test
{
public:
    // Drops stored settings such as a skipped version, which would change what a silent check
    // does. The record's path goes into the environment because the package's script inherits it
    // from this process.
    UpdateManager()
    {
        QSettings().remove(QStringLiteral("SoftwareUpdate"));
        qputenv("VELQUOR_UPDATE_RECORD", record().toLocal8Bit());
    }

    ~UpdateManager() override
    {
        // The manager goes first. log_ is declared after manager_ and would otherwise be destroyed
        // before it, leaving the signal handlers with a dangling pointer. Destroying the manager
        // can also start the installer, which needs work_ to be there for its record.
        manager_.reset();
        QSettings().remove(QStringLiteral("SoftwareUpdate"));
        // Tasks still running on the pool may use the temporary folders, so they have to end
        // before the members are destroyed.
        QThreadPool::globalInstance()->waitForDone();
    }

    QString record() const { return work_.filePath(QStringLiteral("installer-arguments")); }

    // The running version is fixed at 1.0.1, so a feed with 1.0.9 is an update and one with 1.0.1
    // is not. A second call destroys the manager made before, and references to it must not be
    // used any more.
    Manager& makeManager(const QString& feedUrl)
    {
        manager_ = std::make_unique<Manager>(kAppId, QStringLiteral("Tandrel"), QStringLiteral("1.0.1"),
                                             feedUrl, network_.context(), network_.pool());
        manager_->setProgramDirectory(program_.path());
        // Replaced only after the old manager is gone, so that one never signals into a deleted
        // log. Signals sent from the new manager's constructor are not recorded.
        log_ = std::make_unique<SignalLog>(*manager_);
        return *manager_;
    }

    // Serves a feed offering version 1.0.9 with this package.
    void serve(const QString& type, const QByteArray& package, const QString& digest,
               Reply packageReply = Reply())
    {
        // Only the body is overwritten. Status, fault and redirect set by the caller stay, which
        // is how a test spoils the download while the feed remains good.
        packageReply.body = package.toStdString();
        server_.on("GET", "/package", packageReply);
        // Replaces any earlier answer for the feed. The package address is asked from the server
        // at run time, with the scheme and port it really listens on.
        server_.on(
            "GET", "/feed.xml",
            Reply::withBody(
                feed("1.0.9", QString::fromStdString(server_.url("/package")), type, digest).toStdString()));
    }

    QString feedUrl() const { return QString::fromStdString(server_.url("/feed.xml")); }

    // Until the manager is back at rest, its extraction task included.
    bool settle()
    {
        // Both conditions are needed: a failure can be reported and the state reset while the
        // extraction task is still winding down on its thread.
        const bool idle = test::waitFor(
            [this]
            {
                return manager_->state() == Manager::NoUpdateState &&
                       QThreadPool::globalInstance()->activeThreadCount() == 0;
            });
        QThreadPool::globalInstance()->waitForDone();
        // A finished task may have left queued signals for this thread. The first round delivers
        // them, the second those posted by their handlers, so a failure reported twice is counted
        // before the test looks.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        return idle;
    }

    test::Network network_;
    // The option makes this server speak https. A LoopbackServer made without options serves plain
    // http.
    LoopbackServer server_{velquor::testkit::ServerOptions{true}};
    Packages packages_;
    QTemporaryDir program_;
    // Holds the installer's record, apart from the program folder that the update is meant for.
    QTemporaryDir work_;
    std::unique_ptr<Manager> manager_;
    std::unique_ptr<SignalLog> log_;
};

// From the feed to the installer's recorded arguments: offered and
// confirmed by the user, or silently when automatic updates are on.
TEST_F(UpdateManager, CheckDownloadExtractAndStartTheInstaller)
{
    const struct
    {
        const char* type;
        bool silent;
    } cases[] = {{"zip", false}, {"lzma", false}, {"zip", true}, {"lzma", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + (c.silent ? " silent" : ""));
        // The record's existence is the sign that the installer ran, so the one from the round
        // before has to go.
        QFile::remove(record());
        const QByteArray package = packages_.make(c.type, Packages::Installer);
        // The feed's digest matches in any case.
        serve(c.type, package, c.silent ? md5(package).toUpper() : md5(package));
        Manager& manager = makeManager(feedUrl());
        manager.setAutoUpdateEnabled(c.silent);
        if (c.silent)
        {
            manager.check(true);
            // The wait also ends on a failure, so a broken update shows its events at once instead
            // of running into the time limit. The check of log_->failures further down then fails
            // the round.
            ASSERT_TRUE(
                test::waitFor([&] { return manager.state() == Manager::InstallingState || log_->failures; }))
                << log_->events.join(", ").toStdString();
            EXPECT_FALSE(log_->has("checkStarted"));
            EXPECT_FALSE(log_->has("updateAvailable 1.0.9"));
            EXPECT_FALSE(log_->has("quitRequested"));
            EXPECT_TRUE(log_->extractProgress.isEmpty());
        }
        else
        {
            manager.check(false);
            ASSERT_TRUE(test::waitFor([&] { return log_->has("updateAvailable 1.0.9") || log_->failures; }));
            EXPECT_EQ(manager.patch().version, "1.0.9");
            // Without automatic updates each step needs its own call: check offers, download
            // fetches and extracts, install asks the application to quit. The silent round gets to
            // InstallingState from check alone.
            manager.download();
            ASSERT_TRUE(test::waitFor([&] { return log_->has("extractCompleted") || log_->failures; }))
                << log_->events.join(", ").toStdString();
            EXPECT_EQ(manager.state(), Manager::ReadyState);
            ASSERT_FALSE(log_->extractProgress.isEmpty());
            EXPECT_EQ(log_->extractProgress.last(), 100);
            EXPECT_GT(log_->downloadProgress, 0);
            // No second check while an update waits to be installed.
            const auto requests = server_.requests().size();
            manager.check(false);
            EXPECT_EQ(manager.state(), Manager::ReadyState);
            manager.install();
            EXPECT_TRUE(log_->has("quitRequested"));
            EXPECT_EQ(server_.requests().size(), requests);
        }
        EXPECT_EQ(log_->failures, 0) << log_->events.join(", ").toStdString();
        EXPECT_EQ(manager.state(), Manager::InstallingState);
        // The program to start is the unpacked copy, <update folder>/.../tandrel/tandrel, and not
        // the one in the program folder.
        EXPECT_TRUE(manager.shellProgram().startsWith(manager.updateDirectory() + "/"));
        EXPECT_TRUE(manager.shellProgram().endsWith("/" + kAppId + "/" + kAppId));
        // InstallingState only means that the installer is due. It isn't started while the manager
        // exists.
        EXPECT_FALSE(QFile::exists(record()));

        // Destroying the manager starts the installer, so it runs after the application has let go
        // of it.
        manager_.reset();
        ASSERT_TRUE(test::waitFor([&] { return QFile::exists(record()); }));
        QStringList expected{"--suinstall=" + program_.path()};
        if (c.silent)
            expected << "--sunolaunch=true";
        // The script prints one argument per line. The split would give an empty last part after
        // the final line end, which SkipEmptyParts removes. A silent round expects two entries,
        // the other one.
        EXPECT_EQ(QString::fromLocal8Bit(readFile(record())).split('\n', Qt::SkipEmptyParts), expected);
    }
}

// Every failure ends in one updateFailed, with the update folder gone and,
// for a package that fails its checks, nothing extracted.
TEST_F(UpdateManager, FailuresEndOnceAndLeaveNothing)
{
    enum Start
    {
        // The failure comes from the feed itself, so the loop doesn't wait for an offer. Download
        // cases have to be offered 1.0.9 first.
        Check,
        Download
    };
    velquor::testkit::FakeConnectProxy::Options wantsCredentials;
    wantsCredentials.status = 407;
    // Answers with 407. It stands outside the table because a case keeps a reference to it and
    // needs it listening when the loop gets there.
    const velquor::testkit::FakeConnectProxy refusingProxy(wantsCredentials);
    const struct
    {
        const char* name;
        // Run when its turn comes and not while the table is built: the cases share the addresses
        // /feed.xml and /package, and the last answer set for an address is the one served.
        std::function<void(UpdateManager&)> setUp;
        Start start;
        QString failure;
        // Whether ExtractingState was entered, not whether extraction worked. Broken archives have
        // true here, as their digest is right and only unpacking shows the fault.
        bool extracted;
    } cases[] = {
        {"digest differs",
         [](UpdateManager& t)
         { t.serve("zip", t.packages_.make("zip", Packages::Installer), md5("another package")); },
         Download, "updateFailed 9 md5 mismatch", false},
        {"digest missing",
         [](UpdateManager& t) { t.serve("lzma", t.packages_.make("lzma", Packages::Installer), QString()); },
         Download, "updateFailed 9 md5 mismatch", false},
        {"package missing",
         [](UpdateManager& t) { t.serve("zip", QByteArray(), md5(""), Reply::withStatus(404)); }, Download,
         "updateFailed 1 HTTP status 404", false},
        {"body cut short",
         [](UpdateManager& t)
         {
             // The digest is that of the whole package, and the body stops after half of it. The
             // expected text shows that the broken transfer is reported, not a digest mismatch.
             const QByteArray package = t.packages_.make("zip", Packages::Installer);
             Reply cut;
             cut.fault = Fault::Truncate;
             cut.faultAfter = std::uint64_t(package.size() / 2);
             t.serve("zip", package, md5(package), cut);
         },
         Download, "updateFailed 1 connection closed before the end", false},
        {"connection reset in the body",
         [](UpdateManager& t)
         {
             const QByteArray package = t.packages_.make("zip", Packages::Installer);
             Reply reset;
             reset.fault = Fault::Reset;
             reset.faultAfter = std::uint64_t(package.size() / 2);
             t.serve("zip", package, md5(package), reset);
         },
         Download, "updateFailed 1 connection reset by the server", false},
        {"package over http",
         [](UpdateManager& t)
         {
             const QByteArray package = t.packages_.make("zip", Packages::Installer);
             // Sets up a good package and feed; the second answer for /feed.xml below then
             // replaces the feed with one that differs only in the scheme of the package address.
             t.serve("zip", package, md5(package));
             QString body = QString::fromStdString(t.server_.url("/package"));
             body.replace("https:", "http:");
             t.server_.on("GET", "/feed.xml",
                          Reply::withBody(feed("1.0.9", body, "zip", md5(package)).toStdString()));
         },
         Download, "updateFailed 1 insecure address", false},
        {"zip that is no archive",
         [](UpdateManager& t)
         {
             const QByteArray package = t.packages_.make("zip", Packages::NotAnArchive);
             t.serve("zip", package, md5(package));
         },
         Download, "updateFailed 5 zip code 4", true},
        // The extractor's message and its result are one failure.
        {"7z that is no archive",
         [](UpdateManager& t)
         {
             const QByteArray package = t.packages_.make("lzma", Packages::NotAnArchive);
             t.serve("lzma", package, md5(package));
         },
         Download, "updateFailed 5 Error 84 while openning archive and reading headers in SzArEx_Open", true},
        {"entry leaving the folder",
         [](UpdateManager& t)
         {
             const QByteArray package = t.packages_.make("zip", Packages::Escaping);
             t.serve("zip", package, md5(package));
         },
         Download, "updateFailed 5 unsafe entry name '../escaped.txt'", true},
        {"package without the program folder",
         [](UpdateManager& t)
         {
             // Digest and archive are both good, so download and extraction succeed. The missing
             // tandrel/tandrel only shows when install is called.
             const QByteArray package = t.packages_.make("lzma", Packages::WithoutAppFolder);
             t.serve("lzma", package, md5(package));
         },
         Download, "updateFailed 9 ", true},
        {"feed missing", [](UpdateManager& t) { t.server_.on("GET", "/feed.xml", Reply::withStatus(404)); },
         Check, "updateFailed 1 HTTP status 404", false},
        {"feed behind a proxy that refuses the tunnel",
         [&refusingProxy](UpdateManager& t)
         {
             velquor::http::HttpProxySettings proxy;
             proxy.type = velquor::http::ProxyType::Http;
             proxy.address = "127.0.0.1";
             proxy.port = std::to_string(refusingProxy.port());
             proxy.enabled = true;
             // Changes the settings shared by the whole test. The loop puts back an empty proxy
             // before each case so that the next one reaches the server directly.
             t.network_.context().connectionSettings()->setProxy(proxy);
         },
         Check, "updateFailed 1 HTTP status 407", false},
        {"feed no XML",
         [](UpdateManager& t) { t.server_.on("GET", "/feed.xml", Reply::withBody("<rss><channel>")); }, Check,
         "updateFailed 2 can't read xml data", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        network_.context().connectionSettings()->setProxy(velquor::http::HttpProxySettings());
        // Before makeManager, since a manager keeps the connection settings it finds when it is
        // made.
        c.setUp(*this);
        Manager& manager = makeManager(feedUrl());
        manager.check(false);
        if (c.start == Download)
        {
            ASSERT_TRUE(test::waitFor([&] { return log_->has("updateAvailable 1.0.9") || log_->failures; }));
            manager.download();
            if (QString(c.name) == "package without the program folder")
            {
                ASSERT_TRUE(test::waitFor([&] { return log_->has("extractCompleted") || log_->failures; }));
                manager.install();
            }
        }
        ASSERT_TRUE(test::waitFor([&] { return log_->failures > 0; }))
            << log_->events.join(", ").toStdString();
        // Counting comes after this, so that a second report of the same failure still on its way
        // would be seen.
        ASSERT_TRUE(settle());
        EXPECT_EQ(log_->failures, 1) << log_->events.join(", ").toStdString();
        // value(0) gives an empty string if the list is empty, where an index would go out of
        // range. The comparison covers error number and text.
        EXPECT_EQ(log_->events.filter("updateFailed").value(0), c.failure);
        EXPECT_EQ(log_->events.contains(QStringLiteral("state %1").arg(int(Manager::ExtractingState))),
                  c.extracted);
        EXPECT_FALSE(QFileInfo::exists(manager.updateDirectory()));
        EXPECT_TRUE(manager.patch().isEmpty());
        EXPECT_TRUE(manager.shellProgram().isEmpty());
    }
    EXPECT_FALSE(QFileInfo::exists(QDir(program_.path()).filePath("../escaped.txt")));
}

// Outside answers made to hurt.
class UpdateManagerHostile : public UpdateManager
{
};

// The feed's MD5 is the package's only seal: whoever answered a plain http
// request after a redirect could choose both. The plain server must never
// be asked.
TEST_F(UpdateManagerHostile, RedirectsFromHttpsToHttpAreRefused)
{
    LoopbackServer plain;
    const QByteArray package = packages_.make("zip", Packages::Installer);
    const QString plainPackage = QString::fromStdString(plain.url("/package"));
    // Feed and package are valid and the digest matches, so an update that followed the redirect
    // would succeed. A failure here can only come from refusing it.
    plain.on("GET", "/feed.xml",
             Reply::withBody(feed("1.0.9", plainPackage, "zip", md5(package)).toStdString()));
    plain.on("GET", "/package", Reply::withBody(package.toStdString()));
    const QString refused = QStringLiteral("updateFailed 1 redirect from https to plain http refused");

    server_.on("GET", "/feed.xml", Reply::redirect(302, plain.url("/feed.xml")));
    Manager& checking = makeManager(feedUrl());
    checking.check(false);
    ASSERT_TRUE(test::waitFor([&] { return log_->failures > 0; }));
    ASSERT_TRUE(settle());
    // Compares the whole filtered list, so a second failure would also break the test.
    EXPECT_EQ(log_->events.filter("updateFailed"), QStringList{refused});

    // The feed now comes directly over https and only the package is redirected. This also
    // replaces the feed redirect set above.
    serve("zip", package, md5(package), Reply::redirect(302, plain.url("/package")));
    Manager& downloading = makeManager(feedUrl());
    downloading.check(false);
    ASSERT_TRUE(test::waitFor([&] { return log_->has("updateAvailable 1.0.9") || log_->failures; }));
    downloading.download();
    ASSERT_TRUE(test::waitFor([&] { return log_->failures > 0; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(log_->events.filter("updateFailed"), QStringList{refused});
    EXPECT_FALSE(log_->has("downloadCompleted"));
    EXPECT_FALSE(log_->events.contains(QStringLiteral("state %1").arg(int(Manager::ExtractingState))));
    EXPECT_FALSE(QFileInfo::exists(downloading.updateDirectory()));

    EXPECT_TRUE(plain.requests().empty());
}

// A feed nested far deeper than any real one is a feed that cannot be read,
// not the end of the process.
TEST_F(UpdateManagerHostile, DeeplyNestedFeedIsUnreadable)
{
    // Every tag opened is closed again, 700,000 bytes in all, so the text is well formed and depth
    // is the only reason to refuse it.
    const int levels = 100000;
    server_.on("GET", "/feed.xml",
               Reply::withBody(
                   (QByteArray("<x>").repeated(levels) + QByteArray("</x>").repeated(levels)).toStdString()));
    Manager& manager = makeManager(feedUrl());
    manager.check(false);
    ASSERT_TRUE(test::waitFor([&] { return log_->failures > 0; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(log_->events.filter("updateFailed"), QStringList{"updateFailed 2 can't read xml data"});
}

// A feed declaring 60,000 entities (1.4 MB; QtXml spends minutes on it) is
// refused by the gate with one log line. It is read on a pooled thread:
// while every pooled thread is held the check waits and the window's thread
// keeps its timers.
TEST_F(UpdateManagerHostile, AFeedDeclaringEntitiesIsRefusedOffTheWindowsThread)
{
    // Declares e0 to e59999 and then appends a feed that would offer 1.0.9. The appended feed
    // loses its own XML declaration, which may only stand at the start of a document. No entity is
    // used; declaring them is enough for the refusal.
    std::string body = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [\n";
    for (int i = 0; i < 60000; ++i)
        body += "<!ENTITY e" + std::to_string(i) + " \"value\">\n";
    body += "]>\n" + feed("1.0.9", QString::fromStdString(server_.url("/package")), "zip", "00")
                         .toStdString()
                         .substr(std::strlen("<?xml version=\"1.0\"?>"));
    server_.on("GET", "/feed.xml", Reply::withBody(body));
    const velquor::test::LogCapture capture;
    Base::test::BusyPool pool;
    ASSERT_TRUE(pool.busy());
    Manager& manager = makeManager(feedUrl());
    manager.check(false);
    int beats = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++beats; });
    heartbeat.start(5);
    // Twenty beats at 5 ms are at least a tenth of a second in which this thread ran its events.
    // By then the feed has been asked for, and the check must still be waiting for a pooled
    // thread.
    ASSERT_TRUE(test::waitFor([&] { return !server_.requests().empty() && beats >= 20; }));
    EXPECT_EQ(manager.state(), Manager::CheckingState);
    EXPECT_EQ(log_->failures, 0);
    // Only now can the feed be read. The failure awaited next would not come while the threads are
    // held.
    pool.release();
    ASSERT_TRUE(test::waitFor([&] { return log_->failures > 0; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(log_->events.filter("updateFailed"), QStringList{"updateFailed 2 can't read xml data"});
    int refusals = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const auto& record : capture.records())
        refusals += record.message == "xml refused: declares entities";
    EXPECT_EQ(refusals, 1);
}

// A feed without a channel is quoted in the log: its first 1000 bytes and
// its full length, never all of it.
TEST_F(UpdateManagerHostile, LogQuotesAtMostTheStartOfAHugeFeed)
{
    // Well formed but without a channel, hence "invalid xml data" and not "can't read xml data".
    // 20 << 20 is 20,971,520 letters; with the tags the body has 20,971,552 bytes, the number the
    // log has to show.
    const std::string body = "<?xml version=\"1.0\"?><rss>" + std::string(20 << 20, 'x') + "</rss>";
    server_.on("GET", "/feed.xml", Reply::withBody(body));
    const velquor::test::LogCapture capture;
    Manager& manager = makeManager(feedUrl());
    manager.check(false);
    // Twenty megabytes fetched and parsed took over 30 s in the thread
    // checker's build on a loaded machine; the bound only ends a failure.
    ASSERT_TRUE(test::waitFor([&] { return log_->failures > 0; }, 180000));
    ASSERT_TRUE(settle());
    EXPECT_EQ(log_->events.filter("updateFailed"), QStringList{"updateFailed 2 invalid xml data"});
    std::vector<std::string> quoted;
    for (const auto& record : capture.records())
        if (record.message.find("xml data:") == 0)
            quoted.push_back(record.message);
    ASSERT_EQ(quoted.size(), 1u);
    // 1000 quoted bytes, the "xml data:" in front and the 21 characters of " ... (20971552 bytes)"
    // come to about 1030, so 1100 leaves a little room and still catches a longer quote.
    EXPECT_LE(quoted[0].size(), 1100u);
    EXPECT_NE(quoted[0].find(" ... (" + std::to_string(body.size()) + " bytes)"), std::string::npos);
}

// A download that fails says what happened (the status is in the table of
// failures above): a reset, or silence.
TEST_F(UpdateManagerHostile, DownloadFailuresSayWhatHappened)
{
    // The manager's copy of the settings is taken when it is made.
    network_.context().connectionSettings()->headerTimeout = 300;
    const QByteArray package = packages_.make("zip", Packages::Installer);
    const struct
    {
        const char* name;
        // Holds only the fault. serve fills in the body, and the feed stays good, so the offer is
        // made before the download fails.
        Reply reply;
        QString failure;
    } cases[] = {
        {"reset",
         []
         {
             Reply r;
             r.fault = Fault::ResetBeforeReply;
             return r;
         }(),
         "connection reset by the server"},
        {"silence",
         []
         {
             Reply r;
             r.fault = Fault::StallBeforeReply;
             return r;
         }(),
         "no answer from the server in time"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        serve("zip", package, md5(package), c.reply);
        Manager& manager = makeManager(feedUrl());
        manager.check(false);
        ASSERT_TRUE(test::waitFor([&] { return log_->has("updateAvailable 1.0.9") || log_->failures; }));
        manager.download();
        ASSERT_TRUE(test::waitFor([&] { return log_->failures > 0; }));
        ASSERT_TRUE(settle());
        EXPECT_EQ(log_->events.filter("updateFailed"), QStringList{"updateFailed 1 " + c.failure});
    }
}

// The periodic check stays quiet unless it finds something; a network
// failure of it is no failure for the user.
TEST_F(UpdateManager, SilentChecksOnlyChangeTheState)
{
    Manager& manager = makeManager(feedUrl());
    const QString idle = QStringLiteral("state %1").arg(int(Manager::NoUpdateState));
    const QString checking = QStringLiteral("state %1").arg(int(Manager::CheckingState));

    server_.on("GET", "/feed.xml", Reply::withStatus(500));
    manager.check(true);
    ASSERT_TRUE(server_.waitForRequests(1));
    ASSERT_TRUE(test::waitFor([&] { return log_->events.size() >= 2; }));
    // The list is compared whole, so checkStarted or updateFailed from a silent check would show
    // here.
    EXPECT_EQ(log_->events, QStringList({checking, idle}));

    // Offers the version the manager already has, so there is nothing to update to and the package
    // address is never needed.
    server_.on("GET", "/feed.xml",
               Reply::withBody(feed("1.0.1", "https://127.0.0.1/p", "zip", "00").toStdString()));
    manager.check(true);
    ASSERT_TRUE(test::waitFor([&] { return log_->events.size() >= 4; }));
    // One more round of events, so that a signal sent after the change of state would be in the
    // list before it is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(log_->events, QStringList({checking, idle, checking, idle}));
    EXPECT_EQ(log_->failures, 0);

    // The same feed asked for by the user is answered.
    manager.check(false);
    ASSERT_TRUE(test::waitFor([&] { return log_->has("updateNotAvailable"); }));
    EXPECT_TRUE(log_->has("checkStarted"));
}

// "Later" keeps the offer; "skip" drops it and keeps periodic checks from
// offering that version again, while the user's own check still does.
TEST_F(UpdateManager, LaterAndSkip)
{
    const QByteArray package = packages_.make("zip", Packages::Installer);
    serve("zip", package, md5(package));
    // A skipped version other than the one offered: it doesn't hold back 1.0.9, and it lets the
    // test see that later() clears the entry.
    QSettings().setValue(QStringLiteral("SoftwareUpdate/skipVersion"), QStringLiteral("1.0.5"));
    Manager& manager = makeManager(feedUrl());
    manager.check(false);
    ASSERT_TRUE(test::waitFor([&] { return manager.state() == Manager::UpdateAvailableState; }));

    manager.later();
    EXPECT_EQ(manager.state(), Manager::UpdateAvailableState);
    EXPECT_EQ(QSettings().value(QStringLiteral("SoftwareUpdate/skipVersion")).toString(), QString());
    EXPECT_EQ(manager.patch().version, "1.0.9");

    // A check is accepted while the offer stands.
    manager.check(false);
    // The state changes inside the call to check, before any answer has come, so no wait is needed
    // here.
    EXPECT_EQ(manager.state(), Manager::CheckingState);
    ASSERT_TRUE(test::waitFor([&] { return manager.state() == Manager::UpdateAvailableState; }));

    manager.skip();
    EXPECT_EQ(manager.state(), Manager::NoUpdateState);
    EXPECT_EQ(QSettings().value(QStringLiteral("SoftwareUpdate/skipVersion")).toString(), "1.0.9");
    EXPECT_TRUE(manager.patch().isEmpty());

    // The earlier offers are in the list too. Without clearing it, the waits below would be met at
    // once by old events.
    log_->events.clear();
    manager.check(true);
    ASSERT_TRUE(test::waitFor([&] { return log_->events.size() >= 2; }));
    EXPECT_EQ(manager.state(), Manager::NoUpdateState);
    manager.check(false);
    ASSERT_TRUE(test::waitFor([&] { return log_->has("updateAvailable 1.0.9"); }));
    EXPECT_EQ(log_->failures, 0);
}

// A program folder this user cannot write: the offer is manual, and a
// download asked for all the same stops before extraction. Root may write
// anywhere and installs.
TEST_F(UpdateManager, UnwritableProgramFolderIsNotInstalledInto)
{
    const QByteArray package = packages_.make("zip", Packages::Installer);
    serve("zip", package, md5(package));
    Manager& manager = makeManager(feedUrl());
    // No one can create a file below a regular file.
    writeFile(work_.filePath("file"), "x");
    // Replaces the folder set by makeManager. It has to come before the check, whose offer already
    // says whether the update is manual.
    manager.setProgramDirectory(work_.filePath("file/program"));
    manager.check(false);
    ASSERT_TRUE(test::waitFor([&] { return manager.state() == Manager::UpdateAvailableState; }));
    const bool root = Base::Shell::isAdmin();
    EXPECT_EQ(manager.patch().manual, !root);

    manager.download();
    ASSERT_TRUE(test::waitFor([&] { return log_->has("extractCompleted") || log_->failures; }));
    if (root)
        EXPECT_EQ(log_->failures, 0);
    else
    {
        // The error has no text, hence the space at the end.
        EXPECT_EQ(log_->events.filter("updateFailed"), QStringList({"updateFailed 6 "}));
        EXPECT_FALSE(log_->events.contains(QStringLiteral("state %1").arg(int(Manager::ExtractingState))));
    }
}

// Cancelling in the middle of the body ends the update with CancelError.
TEST_F(UpdateManager, CancelDuringTheDownload)
{
    Reply slow;
    // 64 MiB in pieces of 16 KiB are 4096 pieces, and 5 ms between them make more than 20 seconds.
    // That leaves ample time to cancel before the body ends, so the digest "00" in the feed is
    // never compared.
    slow.generatedSize = 64 * 1024 * 1024;
    slow.pieceSize = 16 * 1024;
    slow.pieceDelay = std::chrono::milliseconds(5);
    server_.on("GET", "/package", slow);
    server_.on(
        "GET", "/feed.xml",
        Reply::withBody(
            feed("1.0.9", QString::fromStdString(server_.url("/package")), "zip", "00").toStdString()));
    Manager& manager = makeManager(feedUrl());
    manager.check(false);
    ASSERT_TRUE(test::waitFor([&] { return manager.state() == Manager::UpdateAvailableState; }));
    manager.download();
    // Progress means that part of the body has arrived, so the cancel hits a running transfer and
    // not the request before it.
    ASSERT_TRUE(test::waitFor([&] { return log_->downloadProgress > 0; }));
    manager.cancel();
    ASSERT_TRUE(test::waitFor([&] { return log_->failures > 0; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(log_->events.filter("updateFailed"), QStringList({"updateFailed 0 "}));
    EXPECT_FALSE(log_->has("downloadCompleted"));
    EXPECT_FALSE(QFileInfo::exists(manager.updateDirectory()));
}

// Leftovers of an earlier update go at start; without a feed address the
// manager never asks anyone.
TEST_F(UpdateManager, StartClearsLeftoversAndAnEmptyFeedStaysIdle)
{
    {
        // Made only to learn the update folder and put files there. They are written after its
        // construction, since a manager clears that folder when it starts. The block ends its life
        // before the manager under test is made.
        Manager probe(kAppId, "Tandrel", "1.0.1", QString(), network_.context(), network_.pool());
        writeFile(probe.updateDirectory() + "/old/package", "left over");
        ASSERT_TRUE(QFileInfo::exists(probe.updateDirectory()));
    }
    Manager& manager = makeManager(QString());
    EXPECT_FALSE(QFileInfo::exists(manager.updateDirectory()));
    manager.check(false);
    manager.check(true);
    EXPECT_EQ(manager.state(), Manager::NoUpdateState);
    EXPECT_TRUE(log_->events.isEmpty());

    // A feed address that is not https is never asked either.
    Manager& plain = makeManager(feedUrl().replace("https:", "http:"));
    plain.check(false);
    ASSERT_TRUE(test::waitFor([&] { return log_->failures > 0; }));
    EXPECT_EQ(log_->events.filter("updateFailed"), QStringList({"updateFailed 1 insecure address"}));
    // Counts the whole test: neither the empty address nor the http one led to a request.
    EXPECT_EQ(server_.requests().size(), 0u);
}

} // namespace
} // namespace SoftwareUpdate
