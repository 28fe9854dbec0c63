/*
 * Takes an application update from the feed to the launch of its installer. A check fetches the
 * feed, a pooled thread reads the XML and parse() picks a patch; download, MD5 comparison,
 * extraction and commit() follow, each gated by the current state. Results from other threads
 * return through Dispatch callables and are dropped once the state has moved on. Silent runs chain
 * the steps by themselves; otherwise the caller starts download() and install(). The command that
 * commit() builds is launched later, at destruction or application quit.
 */
#include "SoftwareUpdate/Manager.h"

#include <atomic>
#include <functional>
#include <mutex>

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/http/error.hpp>

#include <velquor/NestingDepth.h>
#include <velquor/Redaction.h>
#include <velquor/http/BackgroundMd5Stream.h>
#include <velquor/http/HttpApplicationContext.h>
#include <velquor/http/HttpConnectionSettings.h>
#include <velquor/http/HttpDownloaderFactory.h>
#include <velquor/http/HttpErrors.h>
#include <velquor/http/HttpRequestsPool.h>
#include <velquor/http/HttpSimpleRequest.h>
#include <velquor/update/lzma.h>
#include <velquor/update/unzip.h>

#include "Base/Dispatch.h"
#include "Base/FileSystem.h"
#include "Base/Logger.h"
#include "Base/Platform.h"
#include "Base/Pool.h"
#include "Base/Shell.h"
#include "Base/Version.h"
#include "Feedback/Analytics.h"
#include "SoftwareUpdate/Parameters.h"
#include "details/Channel.h"

namespace SoftwareUpdate
{

namespace
{

using Log = Base::Logger<SoftwareUpdateChannel, Manager>;

const char* const kAutoUpdateKey = "SoftwareUpdate/autoUpdate";
// Written by skip(), cleared by later() and read by parse(), which applies it to silent checks
// alone.
const char* const kSkipVersionKey = "SoftwareUpdate/skipVersion";
QDomElement first(const QDomElement& parent, const char* name)
{
    // A missing child gives a null element whose text() is empty, so parse() can read optional
    // tags such as title without a test.
    return parent.firstChildElement(QLatin1String(name));
}

// What went wrong, in words a person can act on: the server's status, or
// what the connection did.
QString describe(const boost::system::error_code& error)
{
    namespace asio = boost::asio::error;
    // Tested before the transport errors because value() is the status itself in this category:
    // 404 becomes "HTTP status 404".
    if (error.category() == velquor::http::get_http_error_category())
        return QStringLiteral("HTTP status %1").arg(error.value());
    if (error == asio::connection_reset)
        return QStringLiteral("connection reset by the server");
    // Asio gives operation_aborted to a pending operation that is cancelled, for instance when a
    // deadline closes its socket, so it shares the wording of a timeout.
    if (error == asio::timed_out || error == asio::operation_aborted)
        return QStringLiteral("no answer from the server in time");
    // Three layers can report an early end: the socket (eof), TLS when the peer leaves without its
    // closing notice (stream_truncated), and the HTTP parser when the message is incomplete
    // (partial_message).
    if (error == asio::eof || error == boost::asio::ssl::error::stream_truncated ||
        error == boost::beast::http::error::partial_message)
        return QStringLiteral("connection closed before the end");
    return QString::fromStdString(error.message());
}

// Applied to the feed address in check() and the package address in startDownload(). An address
// with no scheme is refused as well.
bool isHttps(const QString& address)
{
    return QUrl(address).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
}

} // namespace

// What the extraction task and the download callbacks may touch after the
// manager is gone: whether it lives, the cancel flag, and the way to post
// to it.
struct Shared
{
    // post() holds this for its whole call, so the destructor can't clear the pointer halfway
    // through. std::mutex is not recursive: whatever deliver runs in place must not come back to
    // interrupted() or post().
    std::mutex mutex;
    // Set by attachShared() and nulled by the destructor; null tells background work that nobody
    // is left to report to.
    Manager* manager = nullptr;
    // Raised by cancel(), lowered when check() or startDownload() begins. Atomic because the
    // manager's thread reads and writes it without taking the mutex.
    std::atomic<bool> cancelled{false};
    // Made on the manager's thread; carries progress or an error message
    // back to it.
    std::function<void(bool, int, QString)> deliver;

    // Polled by the extractors through their delegate. A vanished manager counts as a cancel, so
    // extraction stops instead of finishing for nobody.
    bool interrupted()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return manager == nullptr || cancelled;
    }

    // With progress true, completeness is a percentage; with false, message is an error. Both are
    // dropped after a cancel, so a cancelled extraction is reported through its result code alone.
    void post(bool progress, int completeness, const QString& message)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (manager && !cancelled)
            deliver(progress, completeness, message);
    }
};

namespace
{

// Both extractors' delegates behave alike.
class ExtractDelegate : public velquor::lzmacxx::DecodeDelegate, public velquor::minizipcxx::UnzipDelegate
{
public:
    ExtractDelegate(std::shared_ptr<Shared> shared, bool silent) : shared_(std::move(shared)), silent_(silent)
    {
    }

    void decodeProgress(double percent) override { progress(percent); }
    bool decodeCheckInterrupt() override { return shared_->interrupted(); }
    void decodeErrorMessage(const std::string& message) override { error(message); }
    void unzipProgress(double percent) override { progress(percent); }
    bool unzipCheckInterrupt() override { return shared_->interrupted(); }
    void unzipErrorMessage(const std::string& message) override { error(message); }

private:
    void progress(double percent)
    {
        // Silence covers progress only: error() still posts, so a silent extraction that fails is
        // reported. The cast truncates, so 99.9 is shown as 99.
        if (!silent_)
            shared_->post(true, int(percent), QString());
    }
    void error(const std::string& message) { shared_->post(false, 0, QString::fromStdString(message)); }

    std::shared_ptr<Shared> shared_;
    bool silent_;
};

// Runs on a pool thread and reaches the manager only through shared. The type "lzma" selects the
// decoder, any other the unzipper, and the extractor's own result code is returned.
int extract(const std::shared_ptr<Shared>& shared, const QString& package, const QString& folder,
            const QString& type, bool silent)
{
    const bool lzma = type == QLatin1String("lzma");
    // The task can wait in the pool while a cancel arrives. 1 for lzma and 5 for zip are the
    // values extractionFinished() reads as cancelled, so the pair must change in both places
    // together.
    if (shared->interrupted())
        return lzma ? 1 : 5;
    ExtractDelegate delegate(shared, silent);
    const std::string archive = QFileInfo(package).absoluteFilePath().toStdString();
    const std::string target = folder.toStdString();
    return lzma ? velquor::lzmacxx::Decoder::start(delegate, archive, target)
                : velquor::minizipcxx::Unzip::start(delegate, archive, target);
}

} // namespace

// These fields belong to the manager's thread. Pool tasks receive copies of the values they need,
// and of the shared pointer, rather than access to this struct.
struct Manager::Impl
{
    QString appId;
    QString appName;
    QString appVersion;
    QString appcast;
    // Filled by the longer constructor alone. startDownload() relies on it: that method needs
    // UpdateAvailableState, which comes from a check, and a check needs the feed address and pool
    // set by the same constructor.
    std::unique_ptr<velquor::http::HttpApplicationContext> context;
    boost::shared_ptr<velquor::http::HttpDownloader> downloader;
    // Compared as exact text with an enclosure's sparkle:os.
    QString platform = Base::Platform::platform();
    bool autoUpdateAvailable = true;
    bool autoUpdateEnabled = false;
    bool betaAccessEnabled = false;
    State state = NoUpdateState;
    ShellBehavior shellBehavior = CallOnDestructor;
    Patch patch;
    // The package file. decompress() creates its output folder beside it, so reset() removes both
    // along with the working folder.
    QString updatePath;
    QString extractPath;
    QString programDirectory;
    QString shellProgram;
    QStringList shellArguments;
    QSharedPointer<velquor::http::HttpRequestsPool> pool;
    // The extraction task holds a reference of its own, so this outlives the manager if the task
    // does.
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    // Set by the first failure of an operation: its later reports are
    // echoes of the same fault.
    bool failed = false;
    bool shellRun = false;
    Log log;
};

namespace
{

// Qt needs these types registered before it can copy them into queued signal calls. Repeating this
// for each manager changes nothing.
void registerTypes()
{
    qRegisterMetaType<Patch>();
    qRegisterMetaType<Manager::Error>();
    qRegisterMetaType<Manager::State>();
}

} // namespace

// Leaves the feed address and pool empty, so check() returns at once. It also neither listens for
// application quit nor clears the working folder.
Manager::Manager(QObject* parent) : QObject(parent), impl_(std::make_unique<Impl>())
{
    registerTypes();
    attachShared();
}

Manager::Manager(const QString& appId, const QString& appName, const QString& appVersion,
                 const QString& appcast, velquor::http::HttpApplicationContext& context,
                 const QSharedPointer<velquor::http::HttpRequestsPool>& pool, QObject* parent)
    : QObject(parent), impl_(std::make_unique<Impl>())
{
    registerTypes();
    impl_->appId = appId;
    impl_->appName = appName;
    impl_->appVersion = appVersion;
    impl_->appcast = appcast;
    impl_->context = std::make_unique<velquor::http::HttpApplicationContext>(context);
    // The copy has settings of its own. The feed's MD5 is the package's only
    // seal, so neither may come from a plain http answer after a redirect.
    if (const auto settings = impl_->context->connectionSettings())
        settings->httpsOnly = true;
    impl_->pool = pool;
    attachShared();
    impl_->log.write(QStringLiteral("appId=%1, appName=%2, appVersion=%3, appCast=%4")
                         .arg(appId, appName, appVersion, appcast),
                     Base::Log::InfoLevel);
    if (appcast.isEmpty())
        impl_->log.write(QStringLiteral("no update feed address: update checks are off"),
                         Base::Log::InfoLevel);
    impl_->autoUpdateEnabled = QSettings().value(QLatin1String(kAutoUpdateKey), false).toBool();
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &Manager::applicationAboutToQuit);
    // The state is already NoUpdateState, so nothing is signalled; the effect is to clear what an
    // earlier run left in the working folder. It also raises the cancel flag, which the next
    // check() lowers.
    reset();
}

void Manager::attachShared()
{
    impl_->shared->manager = this;
    impl_->shared->deliver = Base::Dispatch::executableInContextThread(
        this,
        [this](bool progress, int completeness, const QString& message)
        {
            // An error counts only during extraction; one that arrives after a reset to
            // NoUpdateState is ignored.
            if (progress)
                emit extractProgress(completeness);
            else if (impl_->state == ExtractingState)
                fail(DecompressError, message);
        });
}

Manager::~Manager()
{
    // The order matters. Raising the flag makes a running extraction stop at its next poll;
    // nulling the pointer under the mutex then waits for any post() in progress. Only after that
    // is the installer launched, if commit() prepared one.
    cancel();
    {
        std::lock_guard<std::mutex> lock(impl_->shared->mutex);
        impl_->shared->manager = nullptr;
    }
    if (QCoreApplication::instance())
        disconnect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                   &Manager::applicationAboutToQuit);
    if (impl_->shellBehavior == CallOnDestructor)
        runShellCommand();
}

QString Manager::appId() const
{
    return impl_->appId;
}

QString Manager::appName() const
{
    return impl_->appName;
}

QString Manager::appVersion() const
{
    return impl_->appVersion;
}

QString Manager::appcast() const
{
    return impl_->appcast;
}

QString Manager::platform() const
{
    return impl_->platform;
}

void Manager::setPlatform(const QString& platform)
{
    impl_->platform = platform;
}

bool Manager::isAutoUpdateAvailable() const
{
    return impl_->autoUpdateAvailable;
}

void Manager::setAutoUpdateAvailable(bool available)
{
    // An unchanged value returns without a signal, which keeps two-way bindings from looping. The
    // other setters that signal do the same.
    if (available == impl_->autoUpdateAvailable)
        return;
    impl_->autoUpdateAvailable = available;
    emit autoUpdateAvailableChanged();
}

bool Manager::isAutoUpdateEnabled() const
{
    return impl_->autoUpdateEnabled;
}

void Manager::setAutoUpdateEnabled(bool enabled)
{
    if (enabled == impl_->autoUpdateEnabled)
        return;
    impl_->autoUpdateEnabled = enabled;
    // Saved at once and read back by the constructor. Beta access and availability are not stored
    // here and start from their defaults.
    QSettings().setValue(QLatin1String(kAutoUpdateKey), enabled);
    emit autoUpdateEnabledChanged();
}

bool Manager::isBetaAccessEnabled() const
{
    return impl_->betaAccessEnabled;
}

void Manager::setBetaAccessEnabled(bool enabled)
{
    if (enabled == impl_->betaAccessEnabled)
        return;
    impl_->betaAccessEnabled = enabled;
    emit betaAccessEnabledChanged();
}

Manager::State Manager::state() const
{
    return impl_->state;
}

Manager::ShellBehavior Manager::shellBehavior() const
{
    return impl_->shellBehavior;
}

void Manager::setShellBehavior(ShellBehavior behavior)
{
    impl_->shellBehavior = behavior;
}

const Patch& Manager::patch() const
{
    return impl_->patch;
}

QString Manager::programDirectory() const
{
    // needAdmin() probes this folder and commit() passes it to the installer as the target, so the
    // folder tested is the folder written.
    return impl_->programDirectory.isEmpty() ? QCoreApplication::applicationDirPath()
                                             : impl_->programDirectory;
}

void Manager::setProgramDirectory(const QString& directory)
{
    impl_->programDirectory = directory;
}

// Empty when no data location is found. startDownload() and reset() test for that before they
// create or delete anything.
QString Manager::updateDirectory() const
{
    const QString data = Base::FileSystem::location(QStandardPaths::AppLocalDataLocation, true, false);
    return data.isEmpty() ? QString() : QDir(data).absoluteFilePath(QStringLiteral("SoftwareUpdate"));
}

QString Manager::shellProgram() const
{
    return impl_->shellProgram;
}

QStringList Manager::shellArguments() const
{
    return impl_->shellArguments;
}

void Manager::setState(State state)
{
    if (state == impl_->state)
        return;
    // Stored before the signal, so a listener that reads state() sees the new value.
    impl_->state = state;
    emit stateChanged();
}

// Starts from NoUpdateState or UpdateAvailableState, so a repeated check can replace an offer;
// during other steps the call is ignored. Without a feed address or pool it returns with no
// signal.
void Manager::check(bool silent)
{
    if (impl_->state != NoUpdateState && impl_->state != UpdateAvailableState)
        return;
    if (impl_->appcast.isEmpty() || !impl_->pool)
        return;
    impl_->log.write(QStringLiteral("checking"), Base::Log::InfoLevel);
    // A reset or an earlier cancel leaves the flag raised, and checkGoesOn() would then end this
    // check as cancelled.
    impl_->shared->cancelled = false;
    impl_->failed = false;
    setState(CheckingState);
    if (!silent)
        emit checkStarted();

    const QUrl address(impl_->appcast);
    // A feed given on the command line as a file is the user's own.
    if (address.isLocalFile())
    {
        QFile file(address.toLocalFile());
        const bool read = file.open(QIODevice::ReadOnly);
        const QByteArray body = read ? file.readAll() : QByteArray();
        // The zero timer holds the answer back until check() has returned, as a network reply
        // would, so callers see one order of signals. With this as its context, Qt drops the call
        // if the manager is destroyed first.
        QTimer::singleShot(0, this,
                           [this, body, read, silent] {
                               onFeed(body, read ? QString() : QStringLiteral("can't read the feed file"),
                                      read ? 0 : 1, silent);
                           });
        return;
    }
    if (!isHttps(impl_->appcast))
    {
        QTimer::singleShot(0, this,
                           [this, silent]
                           { onFeed(QByteArray(), QStringLiteral("insecure address"), -1, silent); });
        return;
    }
    velquor::http::HttpSimpleRequest request;
    request.url = impl_->appcast.toStdString();
    request.httpsOnly = true;
    impl_->pool->performRequest(
        request, true,
        Base::Dispatch::executableInContextThread(
            this,
            [this, silent](const velquor::http::HttpSimpleResponse& response)
            {
                // The status travels as an error code beside the transport's;
                // a success status is a code of 0.
                const bool badStatus = response.httpError && *response.httpError;
                if (response.error || badStatus)
                {
                    // When both codes are set, the server's status is the one reported.
                    const auto& error = badStatus ? *response.httpError : response.error;
                    onFeed(QByteArray(), describe(error), error.value(), silent);
                    return;
                }
                onFeed(QByteArray::fromStdString(response.content), QString(), 0, silent);
            }));
}

// Asked both when the feed arrives and after it is read, since either wait leaves time for a
// change. In another state the check is already over and ends quietly; a cancel becomes
// CancelError here, because cancel() itself leaves the state alone.
bool Manager::checkGoesOn()
{
    if (impl_->state != CheckingState)
        return false;
    if (impl_->shared->cancelled)
    {
        impl_->log.write(QStringLiteral("check cancelled"), Base::Log::ErrorLevel);
        fail(CancelError, QString());
        return false;
    }
    return true;
}

// A non-empty transportError is what marks a failure; errorCode goes to the log only.
void Manager::onFeed(const QByteArray& body, const QString& transportError, int errorCode, bool silent)
{
    if (!checkGoesOn())
        return;
    if (!transportError.isEmpty())
    {
        impl_->log.write(
            QStringLiteral("check failed, error code: %1 (%2)").arg(errorCode).arg(transportError),
            Base::Log::ErrorLevel);
        // A silent check that can't reach the feed ends without a signal. A feed that arrives but
        // can't be parsed is reported even when silent, in onFeedRead().
        if (silent)
            reset();
        else
            fail(NetworkError, transportError);
        return;
    }
    // Read on a pooled thread: a hostile feed costs that thread, never the
    // window's.
    const auto deliver = Base::Dispatch::executableInContextThread(this, [this, silent](ReadFeed& feed)
                                                                   { onFeedRead(feed, silent); });
    Base::Pool::start([body, deliver] { deliver(readFeed(body)); });
}

void Manager::onFeedRead(const ReadFeed& feed, bool silent)
{
    if (!checkGoesOn())
        return;
    const ParseOutcome outcome = parse(feed, silent);
    if (!outcome.reason.isEmpty())
    {
        fail(ParseError, outcome.reason);
        return;
    }
    if (outcome.chosen)
    {
        impl_->log.write(QStringLiteral("update available"), Base::Log::InfoLevel);
        // Stored before the state changes, because a stateChanged listener may read patch() or
        // call download() at once.
        impl_->patch = outcome.patch;
        setState(UpdateAvailableState);
        // Only a silent check with automatic updates both available and enabled, and a patch that
        // needs no manual step, goes straight to the download. Any other find is announced, even
        // in a silent check.
        if (silent && impl_->autoUpdateAvailable && impl_->autoUpdateEnabled && !impl_->patch.manual)
            startDownload(true);
        else
            emit updateAvailable(impl_->patch);
        return;
    }
    impl_->log.write(QStringLiteral("no update available"), Base::Log::InfoLevel);
    setState(NoUpdateState);
    if (!silent)
        emit updateNotAvailable();
}

// Runs on a pool thread with no manager at hand, so it must not use member data. A refused or
// malformed body leaves document null, which is what parse() tests; refusal only adds the cause to
// the log.
Manager::ReadFeed Manager::readFeed(const QByteArray& body)
{
    ReadFeed feed;
    feed.body = body;
    // QtXml parses nested elements recursively (a feed nested deep enough
    // would end the process on the stack's guard page) and declared
    // entities in quadratic time.
    feed.refusal = velquor::xmlRefusal(body.constData(), std::size_t(body.size()));
    if (!feed.refusal.empty())
        return feed;
    auto document = std::make_shared<QDomDocument>();
    // Namespace processing is off, so names stay as written and parse() can look up
    // "sparkle:version" as plain text.
    if (document->setContent(body, false))
        feed.document = std::move(document);
    return feed;
}

// Reads and chooses in one go on the caller's thread.
Manager::ParseOutcome Manager::parse(const QByteArray& body, bool silent) const
{
    return parse(readFeed(body), silent);
}

Manager::ParseOutcome Manager::parse(const ReadFeed& feed, bool silent) const
{
    impl_->log.write(QStringLiteral("parsing"), Base::Log::InfoLevel);
    ParseOutcome outcome;
    try
    {
        const QString skipped = QSettings().value(QLatin1String(kSkipVersionKey)).toString();
        if (!feed.refusal.empty())
            impl_->log.write(QStringLiteral("xml refused: ") + QString::fromStdString(feed.refusal),
                             Base::Log::ErrorLevel);
        if (!feed.document)
        {
            outcome.reason = QStringLiteral("can't read xml data");
            return outcome;
        }
        const QDomDocument& document = *feed.document;
        const QDomElement channel = first(document.documentElement(), "channel");
        if (channel.isNull())
        {
            impl_->log.write(QStringLiteral("xml data:\n") +
                                 QString::fromStdString(velquor::quoteForLog(feed.body.toStdString())),
                             Base::Log::InfoLevel);
            outcome.reason = QStringLiteral("invalid xml data");
            return outcome;
        }
        const QString installed = impl_->appVersion;
        // A version must be newer than the installed one. In a silent check it must also be newer
        // than the skipped one: with 1.3 skipped, 1.3 is refused and 1.4 passes. A check that is
        // not silent ignores the skip.
        auto passes = [&](const QString& version)
        {
            if (!Base::Version::isLess(installed, version))
                return false;
            return !silent || skipped.isEmpty() || Base::Version::isLess(skipped, version);
        };
        Patch& patch = outcome.patch;
        for (QDomElement item = first(channel, "item"); !item.isNull();
             item = item.nextSiblingElement(QStringLiteral("item")))
        {
            // Counts only if each attribute it carries is sparkle:beta and beta access is on; with
            // no attributes it is used as it is. Otherwise the item falls back to sparkle:version.
            QDomElement versionElement = first(item, "sparkle:conditionalVersion");
            if (!versionElement.isNull())
            {
                const QDomNamedNodeMap attributes = versionElement.attributes();
                for (int i = 0; i < attributes.count(); ++i)
                {
                    if (attributes.item(i).nodeName() != QLatin1String("sparkle:beta") ||
                        !impl_->betaAccessEnabled)
                    {
                        versionElement = QDomElement();
                        break;
                    }
                }
            }
            if (versionElement.isNull())
                versionElement = first(item, "sparkle:version");
            // An item with no version element is passed over, whereas an empty or refused version
            // below ends the walk.
            if (versionElement.isNull())
                continue;
            const QString itemVersion = versionElement.text();
            // This relies on a feed sorted newest first: items after the first refused one are not
            // looked at, whatever their version.
            if (itemVersion.isEmpty() || !passes(itemVersion))
                break;

            bool accepted = false;
            bool needsNewerApplication = false;
            bool manual = false;
            for (QDomElement enclosure = first(item, "enclosure"); !enclosure.isNull();
                 enclosure = enclosure.nextSiblingElement(QStringLiteral("enclosure")))
            {
                const QString os = enclosure.attribute(QStringLiteral("sparkle:os"));
                // An enclosure without sparkle:os fits every platform.
                if (!os.isEmpty() && os != impl_->platform)
                    continue;
                // An enclosure can carry its own version, with the item's as the default, so it
                // has to pass the test separately.
                const QString version = enclosure.attribute(QStringLiteral("sparkle:version"), itemVersion);
                if (!passes(version))
                    continue;
                // Recorded before the minimum application test, so that a manual offer made
                // because of that test still has a version. Once a patch is chosen, later items
                // must not overwrite it.
                if (!outcome.chosen)
                {
                    patch.version = version;
                    patch.minimumSystemVersion =
                        enclosure.attribute(QStringLiteral("sparkle:minimumSystemVersion"));
                }
                const QString minimumApplication =
                    enclosure.attribute(QStringLiteral("sparkle:minimumApplicationVersion"));
                // With 1.2 installed and a minimum of 1.5 this enclosure can't be applied, but a
                // later one may fit. If none does, the item is offered as a manual update.
                if (!minimumApplication.isEmpty() && Base::Version::isLess(installed, minimumApplication))
                {
                    needsNewerApplication = true;
                    continue;
                }
                QString url = enclosure.attribute(QStringLiteral("sparkle:urlLzma"));
                QString md5 = enclosure.attribute(QStringLiteral("sparkle:md5Lzma"));
                QString type = QStringLiteral("lzma");
                // The zip attributes are read only when there is no lzma address. Address, digest
                // and type are switched together: the digest must belong to the archive fetched,
                // and the type later selects the extractor.
                if (url.isEmpty())
                {
                    url = enclosure.attribute(QStringLiteral("url"));
                    md5 = enclosure.attribute(QStringLiteral("md5"));
                    type = QStringLiteral("zip");
                }
                accepted = true;
                if (!outcome.chosen)
                {
                    patch.url = url;
                    patch.type = type;
                    patch.md5 = md5;
                    // Manual when there is nothing to download or the program folder can't be
                    // written. needAdmin() creates a probe file, which this order avoids when the
                    // address is empty.
                    manual = url.isEmpty() || (needAdmin() && !Base::Shell::isAdmin());
                }
                break;
            }
            // Items after the chosen one only add their description, even if none of their
            // enclosures fitted.
            bool describe = outcome.chosen;
            if (!outcome.chosen)
            {
                if (!accepted)
                {
                    if (!needsNewerApplication)
                        continue;
                    manual = true;
                }
                const QDomElement link = first(item, "link");
                // A manual offer depends on its link, so without one the search moves on to the
                // next item.
                if (manual && link.isNull())
                    continue;
                patch.manual = manual;
                patch.link = link.text();
                patch.title = first(item, "title").text();
                patch.pubDate = QDateTime::fromString(first(item, "pubDate").text(), Qt::RFC2822Date);
                describe = true;
            }
            if (describe)
            {
                patch.descriptions.append(first(item, "description").text());
                outcome.chosen = true;
            }
        }
    }
    catch (...)
    {
        outcome = ParseOutcome();
        outcome.reason = QStringLiteral("xml parse exception");
    }
    // A rejected item may have left its version or address behind; the caller gets an empty patch
    // instead.
    if (!outcome.chosen)
        outcome.patch = Patch();
    return outcome;
}

// Remembers the offered version for later silent checks, then drops the offer.
void Manager::skip()
{
    if (impl_->state != UpdateAvailableState || impl_->patch.version.isEmpty())
        return;
    impl_->log.write(QStringLiteral("skipping"), Base::Log::InfoLevel);
    QSettings().setValue(QLatin1String(kSkipVersionKey), impl_->patch.version);
    reset();
}

// Unlike skip(), this keeps the state and patch, so download() still works. Clearing the stored
// version lets silent checks offer it again.
void Manager::later()
{
    if (impl_->state != UpdateAvailableState)
        return;
    impl_->log.write(QStringLiteral("later selected"), Base::Log::InfoLevel);
    QSettings().setValue(QLatin1String(kSkipVersionKey), QString());
}

void Manager::download()
{
    startDownload(false);
}

void Manager::install()
{
    startInstall(false);
}

void Manager::startInstall(bool silent)
{
    if (impl_->state == ReadyState)
        commit(impl_->extractPath, silent);
}

// The silent flag travels through the callbacks to extractionFinished(), where it decides whether
// the installation starts unasked.
void Manager::startDownload(bool silent)
{
    if (impl_->state != UpdateAvailableState)
        return;
    impl_->failed = false;
    impl_->shared->cancelled = false;
    if (impl_->patch.url.isEmpty())
    {
        fail(AutoUrlError, QString());
        return;
    }
    impl_->log.write(QStringLiteral("downloading"), Base::Log::InfoLevel);
    setState(DownloadingState);
    if (!isHttps(impl_->patch.url))
    {
        fail(NetworkError, QStringLiteral("insecure address"));
        return;
    }
    const QString folder = updateDirectory();
    if (folder.isEmpty() || !QDir().mkpath(folder))
    {
        fail(FileSystemError, QStringLiteral("can't create directory"));
        return;
    }
    impl_->updatePath = Base::FileSystem::generateUniqueFilePath(folder);
    impl_->log.write(QStringLiteral("update path ") + impl_->updatePath, Base::Log::InfoLevel);

    // The digest is taken on a second thread while this one receives.
    const auto hashing = velquor::BackgroundMd5Stream::create(
        velquor::http::CreateFileStream(impl_->updatePath.toStdString(), 0));
    const auto delivered = Base::Dispatch::executableInContextThread(
        this, [this, silent](int event, const QString& digest, const QString& reason)
        { onDownloadEvent(event, digest, reason, silent); });
    // An unknown total, MaxUint64, reaches listeners as -1. Progress already on its way when a
    // cancel comes is dropped by the flag.
    const auto progressed =
        Base::Dispatch::executableInContextThread(this,
                                                  [this](qint64 done, qint64 total)
                                                  {
                                                      if (!impl_->shared->cancelled)
                                                          emit downloadProgress(done, total);
                                                  });
    // Neither callback touches the manager directly; both pass their results to callables bound to
    // its thread.
    impl_->downloader = velquor::http::HttpDownloaderMulti::CreateWithReason(
        *impl_->context, impl_->patch.url.toStdString(), velquor::http::HttpCookies(),
        velquor::http::HttpHeaders(), hashing,
        [hashing, delivered](velquor::http::DownloadFileEvent e, const boost::system::error_code& reason)
        {
            const int event = int(e);
            // These codes must stop here: onDownloadEvent() would treat one it doesn't name as a
            // failure and end the download.
            if (event < 2)
                return;
            QString hex;
            try
            {
                hashing->close();
            }
            catch (...)
            {
                // A file that cannot be closed in full fails the digest.
                if (e == velquor::http::DownloadFileEvent::Completed)
                    e = velquor::http::DownloadFileEvent::IoError;
            }
            if (e == velquor::http::DownloadFileEvent::Completed)
            {
                // toHex() writes lower case and onDownloadEvent() lowers the feed's text, so a
                // byte 0xAB matches either "ab" or "AB".
                const auto digest = hashing->hash();
                hex = QString::fromLatin1(
                    QByteArray(reinterpret_cast<const char*>(digest.data()), int(digest.size())).toHex());
            }
            delivered(int(e), hex,
                      e == velquor::http::DownloadFileEvent::Failed ? describe(reason) : QString());
        },
        [progressed](std::uint64_t done, std::uint64_t total)
        { progressed(qint64(done), total == velquor::http::MaxUint64 ? qint64(-1) : qint64(total)); },
        0, velquor::http::MaxUint64);
}

void Manager::onDownloadEvent(int event, const QString& digest, const QString& reason, bool silent)
{
    // An event that arrives after a reset belongs to an abandoned download.
    if (impl_->state != DownloadingState)
        return;
    impl_->downloader.reset();
    switch (event)
    {
    case int(velquor::http::DownloadFileEvent::Completed):
    {
        const QString expected = impl_->patch.md5.trimmed().toLower();
        impl_->log.write(QStringLiteral("downloaded hash ") + digest, Base::Log::InfoLevel);
        if (expected.isEmpty())
            impl_->log.write(QStringLiteral("no expected hash"), Base::Log::InfoLevel);
        else
            impl_->log.write(QStringLiteral("expected hash ") + expected, Base::Log::InfoLevel);
        // A cancel can come after the last byte but before this handler runs, when the event still
        // says Completed.
        if (impl_->shared->cancelled)
        {
            impl_->log.write(QStringLiteral("download cancelled"), Base::Log::ErrorLevel);
            fail(CancelError, QString());
            return;
        }
        // The feed's digest is the package's only seal: without a match
        // nothing of it is unpacked.
        if (expected.isEmpty() || digest != expected)
        {
            fail(PatchFormatError, QStringLiteral("md5 mismatch"));
            return;
        }
        emit downloadCompleted();
        decompress(silent);
        return;
    }
    case int(velquor::http::DownloadFileEvent::Failed):
        impl_->log.write(QStringLiteral("download failed: ") + reason, Base::Log::ErrorLevel);
        fail(NetworkError, reason);
        return;
    case int(velquor::http::DownloadFileEvent::IoError):
        fail(FileSystemError, QStringLiteral("can't create patch file"));
        return;
    case int(velquor::http::DownloadFileEvent::Cancelled):
        impl_->log.write(QStringLiteral("download cancelled"), Base::Log::ErrorLevel);
        fail(CancelError, QString());
        return;
    default:
        impl_->log.write(QStringLiteral("download failed, unknown event"), Base::Log::ErrorLevel);
        fail(NetworkError, QStringLiteral("unknown event received"));
    }
}

void Manager::decompress(bool silent)
{
    impl_->log.write(QStringLiteral("extracting"), Base::Log::InfoLevel);
    // download() doesn't look at patch.manual, so a patch that needs more rights can get this far.
    // The folder's permissions may also have changed since parse() probed them.
    if (needAdmin() && !Base::Shell::isAdmin())
    {
        fail(NoAdminRightsError, QString());
        return;
    }
    // Set before the task starts, because error messages and the result are accepted in this state
    // alone.
    setState(ExtractingState);
    const QString folder =
        Base::FileSystem::generateUniqueFilePath(QFileInfo(impl_->updatePath).absolutePath());
    impl_->log.write(QStringLiteral("decompressDirectory: ") + folder, Base::Log::InfoLevel);
    if (folder.isEmpty() || !QDir().mkdir(folder))
    {
        fail(FileSystemError, QStringLiteral("can't create output directory"));
        return;
    }
    const QString type = impl_->patch.type;
    const auto done = Base::Dispatch::executableInContextThread(
        this, [this, folder, type, silent](int result) { extractionFinished(result, folder, type, silent); });
    // The task takes copies and shared rather than the manager itself, since it may still be
    // running when the manager is destroyed.
    Base::Pool::start([shared = impl_->shared, package = impl_->updatePath, folder, type, silent, done]
                      { done(extract(shared, package, folder, type, silent)); });
}

void Manager::extractionFinished(int result, const QString& folder, const QString& type, bool silent)
{
    // If the extractor's own message has already failed the operation, the state is NoUpdateState
    // and its result code is dropped here.
    if (impl_->state != ExtractingState)
        return;
    const bool lzma = type == QLatin1String("lzma");
    // The same codes extract() returns when it is interrupted before starting.
    if (result == (lzma ? 1 : 5))
    {
        fail(CancelError, QString());
        return;
    }
    if (result != 0)
    {
        fail(DecompressError,
             (lzma ? QStringLiteral("lzma code %1") : QStringLiteral("zip code %1")).arg(result));
        return;
    }
    impl_->log.write(QStringLiteral("extract completed"), Base::Log::InfoLevel);
    // Set before ReadyState is announced, because a listener may call install() at once and that
    // reads this path.
    impl_->extractPath = folder;
    setState(ReadyState);
    if (silent)
        startInstall(true);
    else
        emit extractCompleted();
}

// Prepares the installer's command without running it; runShellCommand() does that on the way out.
// With appId "editor", the program is editor/editor inside the directory, given the install
// parameter with the program folder and, when silent, the no-launch parameter as well.
void Manager::commit(const QString& directory, bool silent)
{
    impl_->log.write(QStringLiteral("installing"), Base::Log::InfoLevel);
    impl_->log.write(QStringLiteral("directory: ") + directory, Base::Log::InfoLevel);
    if (auto* analytics = Feedback::Analytics::instance())
        analytics->addEvent(QStringLiteral("Update"), QStringLiteral("Requested"));
    setState(InstallingState);
    impl_->shellProgram.clear();
    impl_->shellArguments.clear();

    // The package holds the new copy as <appId>/<appId>: a regular
    // executable file, not a link.
    const QDir dir(directory);
    const QFileInfo program(dir.absoluteFilePath(impl_->appId + QLatin1Char('/') + impl_->appId));
    // isFile() follows links, so the link test has to be made separately.
    if (!impl_->appId.isEmpty() && QFileInfo(dir.absoluteFilePath(impl_->appId)).isDir() &&
        !program.isSymLink() && program.isFile() && program.isExecutable())
    {
        impl_->shellProgram = program.absoluteFilePath();
        // The two-argument arg() fills both places in one pass, so a folder whose name contains
        // "%1" is not substituted again.
        impl_->shellArguments << QStringLiteral("--%1=%2").arg(Parameters::installParameter(),
                                                               programDirectory());
        if (silent)
            impl_->shellArguments << QStringLiteral("--%1=true").arg(Parameters::nolaunchParameter());
    }
    QString line = QStringLiteral("shell commands: \"%1\"").arg(impl_->shellProgram);
    for (const QString& argument : impl_->shellArguments)
        line += QStringLiteral(" \"%1\"").arg(argument);
    impl_->log.write(line, Base::Log::InfoLevel);

    if (impl_->shellProgram.isEmpty())
    {
        fail(PatchFormatError, QString());
        return;
    }
    // A silent installation doesn't ask the application to quit; it waits until the application
    // ends by itself.
    if (!silent)
        emit quitRequested();
}

void Manager::runShellCommand()
{
    // Both the quit handler and the destructor can get here, and the behaviour may be changed
    // between them; the flag allows a single launch.
    if (impl_->shellProgram.isEmpty() || impl_->shellRun)
        return;
    impl_->shellRun = true;
    // An argument vector, no shell; nothing is elevated: an installation
    // into a folder this user cannot write became a manual update earlier.
    if (!QProcess::startDetached(impl_->shellProgram, impl_->shellArguments))
        fail(ShellError, QString());
}

void Manager::applicationAboutToQuit()
{
    if (impl_->shellBehavior == CallOnQuit)
        runShellCommand();
}

// Tries a real write instead of reading permission bits. Any failure to open the probe, a missing
// folder included, counts as needing rights. The probe's name must stay one the program doesn't
// use, since the file is overwritten and removed.
bool Manager::needAdmin() const
{
    QFile probe(QDir(programDirectory()).absoluteFilePath(QStringLiteral("check.write")));
    if (!probe.open(QIODevice::WriteOnly))
        return true;
    probe.close();
    probe.remove();
    return false;
}

// Raises the flag and stops a download, but leaves the state alone. The running step notices and
// reports CancelError: checkGoesOn(), onDownloadEvent() or extractionFinished().
void Manager::cancel()
{
    impl_->shared->cancelled = true;
    if (impl_->downloader)
    {
        impl_->downloader->Cancel();
        impl_->downloader.reset();
    }
}

// Cancelling first lets go of the downloader before its folder is deleted. Back in NoUpdateState,
// results still on their way are ignored by the handlers' state tests.
void Manager::reset()
{
    cancel();
    impl_->patch = Patch();
    setState(NoUpdateState);
    // An empty path would name the working folder.
    const QString folder = updateDirectory();
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

void Manager::fail(Error error, const QString& description)
{
    if (impl_->failed)
        return;
    impl_->failed = true;
    // The description is filled in last, so a "%1" inside it is left as it is.
    const QString text =
        QStringLiteral("failed, error: %1, description: %2").arg(int(error)).arg(description);
    impl_->log.write(text, Base::Log::ErrorLevel);
    if (auto* analytics = Feedback::Analytics::instance())
        analytics->addEvent(QStringLiteral("Update"), QStringLiteral("Failed"),
                            QStringLiteral("SoftwareUpdate::Manager: ") + text);
    // Comes before the signal, so a listener finds NoUpdateState and can start a new check at
    // once.
    reset();
    emit updateFailed(error, description);
}

} // namespace SoftwareUpdate
