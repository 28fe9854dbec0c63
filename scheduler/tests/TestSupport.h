#pragma once

// What the scheduler's tests share: a registry of Qt Test classes that the
// one test program runs by name, per-test settings and data folders, child
// processes and the sqlite3 command-line shell.

#include <functional>
#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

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

struct CommandResult
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs a program to its end (bounded by kTimeout).
CommandResult run(const QString& program, const QStringList& arguments,
                  const QStringList& environment = QStringList());
// The rows sqlite3 prints for one statement, "|" between columns.
QStringList sqlite(const QString& database, const QString& sql);

} // namespace SchedulerTest
