#pragma once

// What the shared screens' tests share: readable QStrings, a private
// dbus-daemon, the sqlite3 command as an oracle, and fresh settings.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Readable QStrings in failures, captured log records.
#include "KitTestSupport.h"

namespace TandrelBase
{
namespace test
{

// Bounds every wait; a correct program never comes near it.
constexpr int kTimeout = 30000;

// A dbus-daemon of its own on a socket in the given folder.
class PrivateBus
{
public:
    ~PrivateBus();
    bool start(const QString& socketPath);
    QByteArray address() const { return address_; }
    bool running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
    QByteArray address_;
};

struct CommandResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program with the event loop turning (the code under test may be
// answering it over D-Bus).
CommandResult run(const QString& program, const QStringList& arguments,
                  const QByteArray& input = QByteArray(), const QStringList& environment = QStringList());

// sqlite3 on the file: the rows of the statement, one line each, columns
// separated by "|".
QStringList sqlite(const QString& database, const QString& sql);

// Empties the application's settings.
void clearSettings();

} // namespace test
} // namespace TandrelBase
