#pragma once

// The installer run: copies the running (new) program's folder over the
// installed one on Qt's global pool, then prepares the installed program's
// restart with "--suupdated=true". The new version is made whole in a
// folder beside the installed one and the two are switched by one rename, so
// the installed folder is wholly old or wholly new at every moment, also when
// the run is killed; the next start or install removes what such a run left.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

namespace SoftwareUpdate
{

class Parameters;

class Installer : public QObject
{
    Q_OBJECT

public:
    enum Error
    {
        // Also "no error" in a successful result.
        CancelError = 0,
        // Never produced.
        RemoveDirectoryError = 1,
        CopyDirectoryError = 2,
        ShellError = 3
    };
    Q_ENUM(Error)

    enum ShellBehavior
    {
        CallOnDestructor = 0,
        CallOnQuit = 1
    };
    Q_ENUM(ShellBehavior)

    explicit Installer(const QSharedPointer<SoftwareUpdate::Parameters>& parameters,
                       QObject* parent = nullptr);
    // Under CallOnDestructor, starts the prepared restart.
    ~Installer() override;

    ShellBehavior shellBehavior() const { return shellBehavior_; }
    void setShellBehavior(ShellBehavior behavior) { shellBehavior_ = behavior; }

    // The wait before copying, which lets the old copy end: 2 seconds.
    void setStartDelay(std::chrono::milliseconds delay) { startDelay_ = delay; }

    // Starts a program with its argument vector; false when it cannot.
    using Starter = std::function<bool(const QString& program, const QStringList& arguments)>;
    // How the restart starts the installed program: detached by default.
    void setStarter(Starter starter) { starter_ = std::move(starter); }

    // The prepared restart: program and argument vector; the program is
    // empty until a copy has succeeded (and stays so with "--sunolaunch").
    QString shellProgram() const { return shellProgram_; }
    QStringList shellArguments() const { return shellArguments_; }

    // Starts the prepared restart now, detached; failed(ShellError) when it
    // cannot start.
    void runShellCommand();

    // Copies source over target: target's files, with source's files
    // replacing or joining them, switched in at once. On failure the target
    // is left as it was and false returned. Needs a writable parent folder.
    // Exposed for its own tests; afterStep, when given, runs after every
    // file-system step, so a test can stop the install at any one of them.
    static bool copyOver(const QString& source, const QString& target,
                         const std::function<void()>& afterStep = {});
    // Removes what an interrupted or finished install left beside the
    // program folder (and the backup folders the earlier installer left
    // inside it), and puts the old folder back when a run was killed between
    // the two renames of a switch. Installs under way are left alone.
    static void tidyInstallFolder(const QString& programFolder);

signals:
    void started();
    void completed();
    void failed(SoftwareUpdate::Installer::Error error);
    void quitRequested();

public slots:
    void install();

protected slots:
    void applicationAboutToQuit();

private:
    void finish(bool copied, Error error, const QString& target, bool noLaunch);
    void fail(Error error);

    QSharedPointer<Parameters> parameters_;
    ShellBehavior shellBehavior_ = CallOnDestructor;
    std::chrono::milliseconds startDelay_{2000};
    Starter starter_;
    QString shellProgram_;
    QStringList shellArguments_;
    // Read by the copy task: it copies nothing once the installer is gone.
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace SoftwareUpdate
