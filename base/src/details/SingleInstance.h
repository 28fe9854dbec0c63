#pragma once

// One running instance per user and key: a lock file decides which start is
// the first, and the first listens on a local socket for the messages of
// later starts.

#include <functional>
#include <memory>

#include <QByteArray>
#include <QString>

class QLockFile;
class QLocalServer;
class QLocalSocket;

namespace Base
{
namespace details
{

class SingleInstance
{
public:
    enum class Role
    {
        First,
        FirstWithoutReceiver,
        Later
    };

    // Longest message on the wire: the marker, the UTF-8 text and its NUL.
    static const int kMaxMessageBytes = 4096;

    SingleInstance(const QString& key, std::function<void(const QString&)> onMessage);
    ~SingleInstance();

    // Takes the lock or finds it held; the first start starts listening.
    Role start();
    // Connects for up to connectTimeout ms (the first start may not listen
    // yet) and writes the message. False when nobody took it.
    bool send(const QString& message, int connectTimeout) const;
    // The run is ending: later starts find no one to hand their message to,
    // while the lock stays held until this object goes.
    void stopReceiving();
    // Tries to take the lock of a run that is ending, for up to `wait` ms.
    Role takeOver(int wait);
    // A connection that has not finished its message by then is dropped.
    void setReceiveTimeout(int milliseconds) { receiveTimeout_ = milliseconds; }

    // In $XDG_RUNTIME_DIR, else in "instance" under the cache folder; the
    // folder must be private to this user or start() refuses it.
    QString lockPath() const;
    QString serverPath() const;
    // Why the last start() ran without the guard; empty otherwise.
    QString problem() const { return problem_; }

    // "1", the UTF-8 text and a NUL, cut at kMaxMessageBytes.
    static QByteArray encode(const QString& message);
    // False when the bytes hold no message (nothing, or the idle marker).
    static bool decode(const QByteArray& bytes, QString* message);

private:
    void accept();

    QString key_;
    std::function<void(const QString&)> onMessage_;
    int receiveTimeout_ = 2000;
    std::unique_ptr<QLockFile> lock_;
    std::unique_ptr<QLocalServer> server_;
    QString problem_;
};

} // namespace details
} // namespace Base
