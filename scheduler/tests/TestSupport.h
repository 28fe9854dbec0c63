#pragma once

// What the scheduler's tests share: a registry of Qt Test classes that the
// one test program runs by name, per-test settings and data folders, child
// processes and the sqlite3 command-line shell.

#include <functional>
#include <memory>

#include <QObject>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "../../base/tests/ChildProcess.h"

class QProcess;
class QQuickView;
class QSettings;

namespace velquor::testkit
{
class LoopbackServer;
}
namespace velquor::http
{
struct HttpProxySettings;
}

namespace SchedulerTest
{

constexpr int kTimeout = 30000;

// Each test class registers itself under its class name.
using Factory = std::function<std::unique_ptr<QObject>()>;
bool registerTest(const char* name, Factory factory);
#define SCHEDULER_TEST(Class)                                                                                \
    static const bool Class##Registered =                                                                    \
        SchedulerTest::registerTest(#Class, [] { return std::unique_ptr<QObject>(new Class); });

// Fresh settings (INI) and data folders for one test; the settings file's
// path is settingsFile().
class Home
{
public:
    Home();
    ~Home();

    QString path(const QString& name) const { return dir_.filePath(name); }
    QString dataFolder() const;
    QString settingsFile() const;

private:
    QTemporaryDir dir_;
};

// The real program in a home of its own: settings, data, cache and runtime
// folders below home, offscreen, no session bus, no leak report at its end;
// its output merged; extra adds to its environment or replaces there.
// programSettings(home) is the file its settings are read from. An
// executable given runs in its place (this test program's "--program").
void startProgram(QProcess& program, const QString& home, const QStringList& arguments = QStringList(),
                  const QProcessEnvironment& extra = QProcessEnvironment(),
                  const QString& executable = QString());
QString programSettings(const QString& home);
// Whether a log file of the runs below home holds the text.
bool logsContain(const QString& home, const QByteArray& text);
// Every "Endpoints" key at the server, each under its own path "/<key>/", and
// the test CA trusted: nothing the program asks leaves the loopback server.
void pointEndpointsAt(QSettings& settings, const velquor::testkit::LoopbackServer& server);
// Whether a request came to the key's own path there ("/<key>/").
bool askedThrough(const velquor::testkit::LoopbackServer& server, const char* key);

// Instagram's address and every service a start asks at once (position,
// maps) at a closed loopback port; the maker's addresses stay empty, their
// features off.
void closeOutsideEndpoints(QSettings& settings);
// The same for each of those services that no address is set for yet.
void closeUnsetOutsideServices(QSettings& settings);

// An enabled HTTP proxy at 127.0.0.1 on that port.
velquor::http::HttpProxySettings loopbackHttpProxy(const QString& port);

// The shown main window of the dialog host; null when none.
QQuickView* mainWindow();

// Child processes and sqlite3 (see ChildProcess.h).
using velquor::test::CommandResult;
using velquor::test::run;
using velquor::test::sqlite;

} // namespace SchedulerTest
