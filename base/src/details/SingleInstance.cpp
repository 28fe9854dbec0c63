#include "details/SingleInstance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace Base
{
namespace details
{

namespace
{

// Empty when the folder is private to this user: a directory (not a link)
// we own that nobody else may enter. Another user who made it first could
// otherwise hold our lock or answer in our place.
QString privacyProblem(const QString& folder)
{
    struct stat info;
    if (::lstat(QFile::encodeName(folder).constData(), &info) != 0)
        return QStringLiteral("the folder %1 cannot be read").arg(folder);
    if (!S_ISDIR(info.st_mode))
        return QStringLiteral("%1 is not a folder").arg(folder);
    if (info.st_uid != ::getuid())
        return QStringLiteral("the folder %1 belongs to another user").arg(folder);
    if ((info.st_mode & 0077) != 0)
        return QStringLiteral("the folder %1 is open to other users (mode %2)")
            .arg(folder)
            .arg(info.st_mode & 0777, 0, 8);
    return QString();
}

// $XDG_RUNTIME_DIR, else a folder of our own under the cache folder, made
// with mode 0700; never a shared place such as /tmp.
QString instanceFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return QDir::cleanPath(runtime);
    const QString folder = QDir::cleanPath(QStandardPaths::writableLocation(QStandardPaths::CacheLocation) +
                                           QStringLiteral("/instance"));
    QDir().mkpath(QFileInfo(folder).path());
    ::mkdir(QFile::encodeName(folder).constData(), 0700);
    return folder;
}

} // namespace

SingleInstance::SingleInstance(const QString& key, std::function<void(const QString&)> onMessage)
    : key_(key), onMessage_(std::move(onMessage))
{
}

SingleInstance::~SingleInstance()
{
    if (server_)
        server_->close();
}

QString SingleInstance::lockPath() const
{
    return QDir(instanceFolder()).absoluteFilePath(QStringLiteral("%1-%2.lock").arg(key_).arg(::getuid()));
}

QString SingleInstance::serverPath() const
{
    return QDir(instanceFolder()).absoluteFilePath(QStringLiteral("%1-%2.socket").arg(key_).arg(::getuid()));
}

QByteArray SingleInstance::encode(const QString& message)
{
    QByteArray bytes = "1" + message.toUtf8();
    bytes.append('\0');
    return bytes.left(kMaxMessageBytes);
}

bool SingleInstance::decode(const QByteArray& bytes, QString* message)
{
    if (bytes.isEmpty() || bytes.at(0) == '0')
        return false;
    QByteArray text = bytes.mid(1, kMaxMessageBytes - 1);
    const int end = text.indexOf('\0');
    if (end >= 0)
        text.truncate(end);
    *message = QString::fromUtf8(text);
    return true;
}

SingleInstance::Role SingleInstance::start()
{
    problem_ = privacyProblem(instanceFolder());
    if (!problem_.isEmpty())
    {
        // Refused, and no other folder is tried behind the user's back: this
        // start runs on without the single-instance guard.
        problem_ = QStringLiteral("Single instance refused: ") + problem_;
        return Role::FirstWithoutReceiver;
    }
    lock_.reset(new QLockFile(lockPath()));
    // A lock is stale only when its process is gone, never by age: the first
    // instance may run for weeks.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0))
    {
        const bool held = lock_->error() == QLockFile::LockFailedError;
        lock_.reset();
        if (held)
            return Role::Later;
        problem_ = QStringLiteral("Single instance not guarded: the lock %1 cannot be made").arg(lockPath());
        return Role::FirstWithoutReceiver;
    }
    // The lock is ours, so a socket left behind is a crashed instance's.
    QLocalServer::removeServer(serverPath());
    server_.reset(new QLocalServer);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(), [this] { accept(); });
    if (!server_->listen(serverPath()))
    {
        // A path longer than a socket's name may be, for one.
        problem_ = QStringLiteral("Single instance not guarded: no socket at %1: %2")
                       .arg(serverPath(), server_->errorString());
        server_.reset();
        return Role::FirstWithoutReceiver;
    }
    return Role::First;
}

void SingleInstance::stopReceiving()
{
    if (server_)
        server_->close();
    server_.reset();
}

SingleInstance::Role SingleInstance::takeOver(int wait)
{
    const QDeadlineTimer deadline(wait);
    for (;;)
    {
        const Role role = start();
        if (role != Role::Later || deadline.hasExpired())
            return role;
        // The lock file gives no notice of its release.
        QThread::msleep(100);
    }
}

void SingleInstance::accept()
{
    while (QLocalSocket* socket = server_->nextPendingConnection())
    {
        auto received = std::make_shared<QByteArray>();
        auto done = std::make_shared<bool>(false);
        auto finish = [this, socket, received, done]
        {
            if (*done)
                return;
            *done = true;
            QString message;
            if (decode(*received, &message))
                onMessage_(message);
            socket->abort();
            socket->deleteLater();
        };
        QObject::connect(socket, &QLocalSocket::readyRead, socket,
                         [socket, received, finish]
                         {
                             received->append(socket->read(kMaxMessageBytes - received->size()));
                             if (received->size() >= kMaxMessageBytes || received->indexOf('\0', 1) > 0)
                                 finish();
                         });
        QObject::connect(socket, &QLocalSocket::disconnected, socket, finish);
        // A peer that never finishes its message must not hold a connection.
        // A message that arrived while this instance was too busy to read it
        // is still taken: under load the timer can come due before the
        // socket's notice that the bytes are there.
        QTimer::singleShot(receiveTimeout_, socket,
                           [socket, done]
                           {
                               if (!*done)
                                   socket->waitForReadyRead(0);
                               if (*done)
                                   return;
                               *done = true;
                               socket->abort();
                               socket->deleteLater();
                           });
        if (socket->bytesAvailable() > 0)
            emit socket->readyRead();
    }
}

bool SingleInstance::send(const QString& message, int connectTimeout) const
{
    const QDeadlineTimer deadline(connectTimeout);
    QLocalSocket socket;
    for (;;)
    {
        socket.connectToServer(serverPath());
        if (socket.waitForConnected(int(qMax<qint64>(0, deadline.remainingTime()))))
            break;
        socket.abort();
        if (deadline.hasExpired())
            return false;
        QThread::msleep(20);
    }
    socket.write(encode(message));
    const bool written = socket.waitForBytesWritten(int(qMax<qint64>(1000, deadline.remainingTime()))) ||
                         socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return written;
}

} // namespace details
} // namespace Base
