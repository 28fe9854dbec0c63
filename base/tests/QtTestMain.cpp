// Test entry point for the Qt-side libraries: one GUI application for the
// whole run, offscreen, with per-user folders in a temporary directory.
// Programs that open widgets define VELQUOR_TEST_WIDGETS.
#include <cstdlib>

#include <QTemporaryDir>

#ifdef VELQUOR_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

#include <gtest/gtest.h>

#include "KeepLibrariesLoaded.h"
#include "PrivateUserFolders.h"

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
    // VELQUOR_TEST_PLATFORM runs a program on another plug-in (xcb under Xvfb).
    const char* platform = getenv("VELQUOR_TEST_PLATFORM");
    setenv("QT_QPA_PLATFORM", platform && *platform ? platform : "offscreen", 1);
    setenv("QT_QUICK_BACKEND", "software", 1);
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    velquor::test::usePrivateUserFolders(home);

    TestApplication::setOrganizationName(QStringLiteral("Velquor Test"));
    TestApplication::setApplicationName(QStringLiteral("base-tests"));
    TestApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
