#pragma once

// What the shared screens' tests share: readable QStrings, a private
// dbus-daemon, child processes, the sqlite3 command as an oracle, and fresh
// settings.

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

// Readable QStrings in failures, captured log records.
#include "KitTestSupport.h"

#include "../../base/tests/ChildProcess.h"
#include "../../base/tests/PrivateBus.h"

namespace TandrelBase
{
namespace test
{

// Bounds every wait; a correct program never comes near it.
constexpr int kTimeout = 30000;

// A dbus-daemon of its own on a socket in the given folder.
using velquor::test::PrivateBus;

// Child processes and sqlite3 (see ChildProcess.h).
using velquor::test::CommandResult;
using velquor::test::run;
using velquor::test::sqlite;

// Empties the application's settings.
void clearSettings();

} // namespace test
} // namespace TandrelBase
