// The scheduler's test program: `scheduler_tests <TestClass> [Qt Test
// arguments]` runs one registered class; `--except=<case>,<case>` among
// the arguments runs every case of the class but those (they have CTest
// entries of their own); `scheduler_tests --write-captions
// <app.db>` is the writer that the crash test kills; `scheduler_tests
// --driven-program <photo> [features | session]` is the program itself
// with a person's steps: a post scheduled, every feature that asks an
// address, or a session's moments; `scheduler_tests --program` is the
// program itself, nobody at its window.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QMetaMethod>
#include <QTemporaryDir>
#include <QTest>

#include "../../base/tests/KeepLibrariesLoaded.h"
#include "../../base/tests/PrivateBus.h"
#include "Scheduler/Model/ApplicationDatabase.h"
#include "Scheduler/Model/CaptionStorage.h"
#include "TestSupport.h"

namespace SchedulerTest
{
std::map<QString, Factory>& registry();
int runDrivenProgram(int argc, char** argv);
int runProgram(char* program);
} // namespace SchedulerTest

// Kept by Qt and its platform plug-ins until the process ends (with a real
// window drawn in this process: Qt Gui's image and glyph caches and Qt
// Quick's scene graph, whose allocations carry only Qt's own frames), and
// the map plug-in's tile replies still in flight when a map view closes.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:libQt5Gui.so\n"
           "leak:libQt5Quick.so\n"
           "leak:libQt5XcbQpa.so\n"
           "leak:libxcb\n"
           "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libQt5DBus.so\n"
           "leak:libQt5Location.so\n"
           "leak:libqtgeoservices_osm.so\n";
}

namespace
{

// Saves templates one after another, one line per save, until killed.
int writeCaptions(const char* path)
{
    const auto database = Model::ApplicationDatabase::create(path);
    const auto storage = database->captionStorage();
    std::printf("ready\n");
    std::fflush(stdout);
    for (int i = 0; i < 1000; ++i)
    {
        Model::CaptionStorage::Caption caption;
        caption.text = "caption " + std::to_string(i);
        caption.timestamp = 1700000000 + i;
        const auto id = storage->addCaption(caption);
        caption.id = id;
        caption.text += " edited";
        storage->updateCaption(caption);
        std::printf("%d\n", i);
        std::fflush(stdout);
    }
    return 0;
}

// The real output and the file that holds what the program logs.
int realOutput = -1;
int logFile = -1;

// Sends later writes to the real output, showing the log first unless it
// was dropped. Plain system calls: it also runs as a sanitizer ends the
// process.
void showLog()
{
    if (realOutput < 0)
        return;
    dup2(realOutput, STDOUT_FILENO);
    dup2(realOutput, STDERR_FILENO);
    const int shown = logFile;
    logFile = -1;
    char buffer[4096];
    off_t offset = 0;
    for (ssize_t n = 0; shown >= 0 && (n = pread(shown, buffer, sizeof(buffer), offset)) > 0; offset += n)
        if (write(realOutput, buffer, static_cast<std::size_t>(n)) < 0)
            break;
}

// The cases of `test` as Qt Test finds them (private slots without
// arguments, other than the set-up and tidy-up slots and the data slots),
// without those named by an "--except=a,b" argument, which is taken out of
// `arguments`. False, with the reason in `error`, when an excepted name is
// not a case: a renamed case would otherwise run twice.
bool takeExceptions(const QObject& test, QStringList& arguments, QString& error)
{
    const QString option = QStringLiteral("--except=");
    QStringList excepted;
    for (auto it = arguments.begin(); it != arguments.end();)
    {
        if (it->startsWith(option))
        {
            excepted += it->mid(option.size()).split(QLatin1Char(','), Qt::SkipEmptyParts);
            it = arguments.erase(it);
        }
        else
        {
            ++it;
        }
    }
    if (excepted.isEmpty())
        return true;
    const QStringList fixtures{"initTestCase", "initTestCase_data", "cleanupTestCase", "init", "cleanup"};
    QStringList cases;
    const QMetaObject* meta = test.metaObject();
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i)
    {
        const QMetaMethod method = meta->method(i);
        const QString name = QString::fromLatin1(method.name());
        if (method.methodType() == QMetaMethod::Slot && method.access() == QMetaMethod::Private &&
            method.parameterCount() == 0 && !name.endsWith(QLatin1String("_data")) &&
            !fixtures.contains(name))
            cases << name;
    }
    for (const QString& name : excepted)
        if (!cases.removeAll(name))
        {
            error = QStringLiteral("--except names no case of the class: ") + name;
            return false;
        }
    // Qt Test's arguments are the program's name, options, then the cases.
    arguments += cases;
    return true;
}

} // namespace

// Present only in sanitized builds.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--write-captions") == 0)
        return writeCaptions(argv[2]);
    if ((argc == 3 || argc == 4) && std::strcmp(argv[1], "--driven-program") == 0)
        return SchedulerTest::runDrivenProgram(argc, argv);
    if (argc == 2 && std::strcmp(argv[1], "--program") == 0)
        return SchedulerTest::runProgram(argv[0]);

    // What the program logs goes to a file shown only when a test fails;
    // Qt Test writes its own lines to the real output.
    std::fflush(stdout);
    std::fflush(stderr);
    const int output = dup(STDOUT_FILENO);
    std::FILE* log = std::tmpfile();
    if (output >= 0 && log)
    {
        dup2(fileno(log), STDOUT_FILENO);
        dup2(fileno(log), STDERR_FILENO);
        realOutput = output;
        logFile = fileno(log);
        if (__sanitizer_set_death_callback)
            __sanitizer_set_death_callback(&showLog);
    }
    QTemporaryDir runtime;
    QFile::setPermissions(runtime.path(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", qPrintable(runtime.path()), 1);
    // The tray's runs bring a session bus of their own, started before the
    // application object so that Qt's tray finds it.
    velquor::test::PrivateBus bus;
    if (std::getenv("VELQUOR_TEST_PRIVATE_SESSION_BUS"))
    {
        if (!bus.start(runtime.filePath("session-bus")))
        {
            dprintf(output, "no private session bus: %s\n", qPrintable(bus.failure()));
            return 3;
        }
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().constData(), 1);
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_QUICK_BACKEND", "software", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 0);
    QApplication::setOrganizationName("Velquor LLC");
    QApplication::setApplicationName("Tandrel Scheduler");
    QApplication::setApplicationVersion("1.0.1.370");
    QApplication application(argc, argv);
    if (argc < 2)
    {
        for (const auto& test : SchedulerTest::registry())
            dprintf(output, "%s\n", qPrintable(test.first));
        return 0;
    }
    const auto found = SchedulerTest::registry().find(QString::fromLatin1(argv[1]));
    if (found == SchedulerTest::registry().end())
    {
        dprintf(output, "no test class %s\n", argv[1]);
        return 2;
    }
    QStringList arguments{QString::fromLocal8Bit(argv[1])};
    for (int i = 2; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    if (output >= 0 && log && !arguments.contains("-o"))
        arguments << "-o" << QString("/proc/self/fd/%1,txt").arg(output);
    const std::unique_ptr<QObject> test = found->second();
    QString error;
    if (!takeExceptions(*test, arguments, error))
    {
        dprintf(output, "%s\n", qPrintable(error));
        return 2;
    }
    const int result = QTest::qExec(test.get(), arguments);
    std::fflush(stdout);
    std::fflush(stderr);
    // The log of passing tests stays hidden; what goes wrong after the last
    // test (a crash while tearing down, the leak report at exit) must still
    // reach the real output.
    if (result == 0)
        logFile = -1;
    showLog();
    return result;
}
