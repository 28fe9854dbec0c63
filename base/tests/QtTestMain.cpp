// Test entry point for the Qt-side libraries: one GUI application for the
// whole run, offscreen, with per-user folders in a temporary directory.
// Programs that open widgets define VELQUOR_TEST_WIDGETS.
#include <cstdlib>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#ifdef VELQUOR_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

#include <gtest/gtest.h>

// Qt 5.15's offscreen platform never frees its screen; nothing of ours is hidden by this.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

int main(int argc, char** argv)
{
    // Qt Quick aborts offscreen without a GL context unless it renders in software.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QT_QUICK_BACKEND", "software", 1);
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    // QSettings and QStandardPaths read these once per process.
    setenv("XDG_CONFIG_HOME", qPrintable(home.filePath("config")), 1);
    setenv("XDG_DATA_HOME", qPrintable(home.filePath("data")), 1);
    setenv("XDG_CACHE_HOME", qPrintable(home.filePath("cache")), 1);
    // Qt wants a private runtime folder and warns without one.
    const QString runtime = home.filePath("runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", qPrintable(runtime), 1);

    TestApplication::setOrganizationName(QStringLiteral("Velquor Test"));
    TestApplication::setApplicationName(QStringLiteral("base-tests"));
    TestApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
