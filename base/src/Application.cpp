#include "Base/Application.h"

#include <cstdlib>
#include <memory>

#include <QQmlEngine>
#include <QQuickView>
#include <QQuickWindow>
#include <QTimer>
#include <QtGui/qevent.h>

#include "Base/Log.h"
#include "details/LargeBlocks.h"
#include "details/SingleInstance.h"

namespace Base
{

namespace
{

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Successive arg() calls on purpose: each fills every copy of the lowest
    // marker left, including markers that came in with the message.
    const QString text = QStringLiteral("%1 (%2:%3, %4)")
                             .arg(message)
                             .arg(context.file ? QString::fromLatin1(context.file) : QString())
                             .arg(context.line)
                             .arg(context.function ? QString::fromLatin1(context.function) : QString());
    switch (type)
    {
    case QtDebugMsg:
        Log::debug(text);
        break;
    case QtInfoMsg:
        Log::info(text);
        break;
    case QtWarningMsg:
        Log::warning(text);
        break;
    case QtCriticalMsg:
        Log::error(text);
        break;
    case QtFatalMsg:
        Log::fatal(text);
        std::abort();
    }
}

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

Application::~Application()
{
    Log::shutdown();
    instance_.reset();
}

namespace
{

// Whether the start found another instance running; a first one that runs
// without the guard says why.
bool runsLater(details::SingleInstance::Role role, const details::SingleInstance& instance)
{
    if (role == details::SingleInstance::Role::Later)
        return true;
    if (role == details::SingleInstance::Role::FirstWithoutReceiver)
    {
        if (!instance.problem().isEmpty())
            QMessageLogger(nullptr, 0, nullptr, "default").warning("%s", qUtf8Printable(instance.problem()));
        else
            QMessageLogger(nullptr, 0, nullptr, "default").debug("Unable to create single instance.");
    }
    return false;
}

} // namespace

void Application::initialize(const QString& key, bool installMessageHandler)
{
    if (initialized_)
        return;
    initialized_ = true;
    if (installMessageHandler)
        qInstallMessageHandler(messageHandler);

    instance_.reset(new details::SingleInstance(key,
                                                [this](const QString& message)
                                                {
                                                    pending_.append(message);
                                                    checkForMessage();
                                                }));
    instance_->setReceiveTimeout(receiveTimeout_);
    // Before the handlers that shut the run down, connected later: a start
    // meanwhile waits for the end instead of handing over a message.
    connect(this, &QCoreApplication::aboutToQuit, this, &Application::stopTakingMessages);
    running_ = runsLater(instance_->start(), *instance_);
}

bool Application::isRunning() const
{
    return running_;
}

bool Application::sendMessage(const QString& message)
{
    if (!running_)
        return false;
    if (instance_->send(message, connectTimeout_))
        return true;
    const details::SingleInstance::Role role = instance_->takeOver(takeOverWait_);
    if (role == details::SingleInstance::Role::Later)
    {
        QMessageLogger(nullptr, 0, nullptr, "default")
            .warning("The running instance did not take the message.");
        return true;
    }
    QMessageLogger(nullptr, 0, nullptr, "default")
        .info("The running instance ended while this one started: this one runs in its place.");
    running_ = runsLater(role, *instance_);
    return false;
}

void Application::stopTakingMessages()
{
    if (instance_)
        instance_->stopReceiving();
}

void Application::setMessageTimeouts(int connectMilliseconds, int receiveMilliseconds)
{
    connectTimeout_ = connectMilliseconds;
    receiveTimeout_ = receiveMilliseconds;
}

QStringList Application::argumentList(int& argc, char** argv)
{
    QStringList arguments;
    arguments.reserve(argc);
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    return arguments;
}

void Application::returnLargeBlocksWhenFreed()
{
    details::returnLargeBlocksWhenFreed();
}

void Application::returnFreedPages()
{
    details::returnFreedPages();
}

void Application::releaseClosedViews()
{
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow* window : windows)
    {
        auto* quick = qobject_cast<QQuickWindow*>(window);
        if (!quick)
            continue;
        auto* view = qobject_cast<QQuickView*>(quick);
        if (QQmlEngine* engine = view ? view->engine() : qmlEngine(quick))
            engine->collectGarbage();
        // Once a frame without the closed view is drawn: released before,
        // the renderer's caches would fill again from the nodes that frame
        // takes away. It also empties Qt Quick's cache of pictures no item
        // shows; what is still shown is drawn again from what its items hold.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(
            quick, &QQuickWindow::frameSwapped, quick,
            [quick, once]
            {
                disconnect(*once);
                quick->releaseResources();
                returnFreedPages();
            },
            Qt::QueuedConnection);
        quick->update();
    }
    // After the objects the collection handed to the event loop are deleted.
    QTimer::singleShot(0, [] { returnFreedPages(); });
}

void Application::checkForMessage()
{
    if (!initialized_)
        return;
    while (!pending_.isEmpty())
        emit messageAvailable(pending_.takeFirst());
}

bool Application::event(QEvent* e)
{
    static bool first = true;
    if (e->type() == QEvent::ApplicationStateChange &&
        static_cast<QApplicationStateChangeEvent*>(e)->applicationState() == Qt::ApplicationActive)
    {
        if (first)
            first = false;
        else
            emit dockIconClicked();
    }
    return QApplication::event(e);
}

} // namespace Base
