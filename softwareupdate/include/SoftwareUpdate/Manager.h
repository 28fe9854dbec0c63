#pragma once

// The updater's engine, on the GUI thread: one update at a time through
// check, download, extraction and installation. It asks the update feed for
// a newer version, downloads the package into the update folder (checking
// its MD5 against the feed's), extracts it on Qt's global pool and starts
// the new copy as installer, by argument vector, when it is destroyed or
// the application quits. Every failure goes through one place that logs
// it, resets the manager and emits updateFailed once.
//
// The feed and the packages are reached over https only; a "file:" feed is
// read from disk. An empty feed address leaves the manager idle, with one
// log line.

#include <memory>
#include <string>

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include "SoftwareUpdate/Patch.h"

class QDomDocument;

class QEvent;

namespace velquor
{
namespace http
{
class HttpApplicationContext;
class HttpRequestsPool;
} // namespace http
} // namespace velquor

namespace SoftwareUpdate
{

class Manager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString appId READ appId CONSTANT)
    Q_PROPERTY(QString appName READ appName CONSTANT)
    Q_PROPERTY(QString appVersion READ appVersion CONSTANT)
    Q_PROPERTY(bool autoUpdateAvailable READ isAutoUpdateAvailable WRITE setAutoUpdateAvailable NOTIFY
                   autoUpdateAvailableChanged)
    Q_PROPERTY(bool autoUpdateEnabled READ isAutoUpdateEnabled WRITE setAutoUpdateEnabled NOTIFY
                   autoUpdateEnabledChanged)
    Q_PROPERTY(bool betaAccessEnabled READ isBetaAccessEnabled WRITE setBetaAccessEnabled NOTIFY
                   betaAccessEnabledChanged)
    Q_PROPERTY(State state READ state NOTIFY stateChanged)

public:
    enum State
    {
        NoUpdateState = 0,
        CheckingState = 1,
        UpdateAvailableState = 2,
        DownloadingState = 3,
        ExtractingState = 4,
        ReadyState = 5,
        InstallingState = 6
    };
    Q_ENUM(State)

    enum Error
    {
        CancelError = 0,
        NetworkError = 1,
        ParseError = 2,
        AutoUrlError = 3,
        FileSystemError = 4,
        DecompressError = 5,
        NoAdminRightsError = 6,
        // Never raised: nothing is elevated or re-permissioned.
        CorrectPermissionsError = 7,
        ShellError = 8,
        PatchFormatError = 9
    };
    Q_ENUM(Error)

    enum ShellBehavior
    {
        CallOnDestructor = 0,
        CallOnQuit = 1
    };
    Q_ENUM(ShellBehavior)

    // Idle: no feed, no HTTP; only the switches. For screens that show them.
    explicit Manager(QObject* parent = nullptr);
    // Copies the context (sharing its I/O thread) and deletes what an
    // earlier update left in the update folder.
    Manager(const QString& appId, const QString& appName, const QString& appVersion, const QString& appcast,
            velquor::http::HttpApplicationContext& context,
            const QSharedPointer<velquor::http::HttpRequestsPool>& pool, QObject* parent = nullptr);
    // Cancels what runs and, under CallOnDestructor, starts the installer.
    ~Manager() override;

    QString appId() const;
    QString appName() const;
    QString appVersion() const;
    QString appcast() const;

    // Matched against the feed's "sparkle:os"; "linux-64" on this system.
    QString platform() const;
    void setPlatform(const QString& platform);

    bool isAutoUpdateAvailable() const;
    void setAutoUpdateAvailable(bool available);
    // Stored in "SoftwareUpdate/autoUpdate".
    bool isAutoUpdateEnabled() const;
    void setAutoUpdateEnabled(bool enabled);
    // Not stored by the manager.
    bool isBetaAccessEnabled() const;
    // Each setter signals only a change.
    void setBetaAccessEnabled(bool enabled);

    State state() const;

    ShellBehavior shellBehavior() const;
    void setShellBehavior(ShellBehavior behavior);

    // Empty when nothing is on offer.
    const Patch& patch() const;

    // The installed program's folder: the installer's target, and the
    // folder whose writability decides between an automatic and a manual
    // update. The running program's folder unless set.
    QString programDirectory() const;
    void setProgramDirectory(const QString& directory);

    // "SoftwareUpdate" in the writable data location; empty when there is
    // no such location.
    QString updateDirectory() const;

    // The installer start prepared by the last commit: program and argument
    // vector. Empty program when none is prepared.
    QString shellProgram() const;
    QStringList shellArguments() const;

public slots:
    // A silent check (the periodic one) emits neither checkStarted nor
    // updateNotAvailable, and a network failure of it only resets.
    void check(bool silent = false);
    void skip();
    void later();
    void download();
    void install();
    void cancel();

signals:
    void autoUpdateAvailableChanged();
    void autoUpdateEnabledChanged();
    void betaAccessEnabledChanged();
    void stateChanged();
    void checkStarted();
    void updateNotAvailable();
    void updateAvailable(const SoftwareUpdate::Patch& patch);
    void updateFailed(SoftwareUpdate::Manager::Error error, const QString& description);
    void downloadProgress(qint64 received, qint64 total);
    void downloadCompleted();
    void extractProgress(int completeness);
    void extractCompleted();
    void quitRequested();

protected slots:
    void applicationAboutToQuit();

protected:
    // What reading a feed body gave: a reason when unreadable, else the
    // chosen update, if any.
    struct ParseOutcome
    {
        QString reason;
        bool chosen = false;
        Patch patch;
    };
    ParseOutcome parse(const QByteArray& body, bool silent) const;
    // The costly half, on any thread: the outside-XML gate's refusal in
    // words, else the document when the parser took it (null otherwise).
    struct ReadFeed
    {
        QByteArray body;
        std::string refusal;
        std::shared_ptr<QDomDocument> document;
    };
    static ReadFeed readFeed(const QByteArray& body);
    // The rest, on the manager's thread.
    ParseOutcome parse(const ReadFeed& feed, bool silent) const;

    // True when the program folder is not writable.
    bool needAdmin() const;

private:
    void attachShared();
    void startDownload(bool silent);
    void startInstall(bool silent);
    void decompress(bool silent);
    void extractionFinished(int result, const QString& folder, const QString& type, bool silent);
    void commit(const QString& directory, bool silent);
    void runShellCommand();
    void reset();
    void fail(Error error, const QString& description);
    void setState(State state);
    void onFeed(const QByteArray& body, const QString& transportError, int errorCode, bool silent);
    void onFeedRead(const ReadFeed& feed, bool silent);
    // False when the check was ended meanwhile; a cancelled one fails here.
    bool checkGoesOn();
    // digest is the package's MD5 after Completed, reason what went wrong
    // after Failed.
    void onDownloadEvent(int event, const QString& digest, const QString& reason, bool silent);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace SoftwareUpdate
