#pragma once

// The program's QApplication: a single-instance guard with a message channel
// from later starts to the running one, Qt's diagnostics routed into the log,
// and a signal when the application is activated again.

#include <memory>

#include <QApplication>
#include <QStringList>

namespace Base
{

namespace details
{
class SingleInstance;
}

class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    ~Application() override;

    // Only the first call has any effect.
    void initialize(const QString& key, bool installMessageHandler);
    // True when another instance held the key at initialize.
    bool isRunning() const;
    // Hands the message to the running instance. A running instance that no
    // longer takes messages is ending: this start waits for it to end and
    // takes its place. The result is isRunning() after the call.
    bool sendMessage(const QString& message);
    // The run is ending (also at aboutToQuit): later starts wait for its end
    // instead of handing over messages that would never be read.
    void stopTakingMessages();

    // How long a later start tries to reach the first one (which may still be
    // starting), and how long the first one waits for a message to finish.
    // Take effect at the next initialize.
    void setMessageTimeouts(int connectMilliseconds, int receiveMilliseconds);

    // The process's arguments; usable before any application object exists.
    static QStringList argumentList(int& argc, char** argv);

    // From then on, large blocks go back to the system when they are freed,
    // on every thread. Called first thing, before any thread starts.
    static void returnLargeBlocksWhenFreed();
    // Gives the system back the pages that freed small blocks left empty,
    // after a large part of the interface has gone.
    static void returnFreedPages();
    // Once a large view has closed: every Qt Quick window's QML engine
    // collects its garbage (the closed view's wrappers and script values,
    // otherwise kept until more is allocated); after each window's next
    // frame it drops the pictures no item shows any more and its renderer's
    // cached resources; and the freed pages go back (returnFreedPages). GUI
    // thread only.
    static void releaseClosedViews();

    bool event(QEvent* e) override;

signals:
    void messageAvailable(const QString& message);
    void dockIconClicked();

public slots:
    // Emits the messages received so far, in order of arrival.
    void checkForMessage();

private:
    bool initialized_ = false;
    bool running_ = false;
    std::unique_ptr<details::SingleInstance> instance_;
    QStringList pending_;
    int connectTimeout_ = 5000;
    int receiveTimeout_ = 2000;
    // A run that stopped taking messages still shuts its engine down.
    int takeOverWait_ = 60000;
};

} // namespace Base
