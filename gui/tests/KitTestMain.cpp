// Test entry point of the QML kit: one QApplication for the whole run (the
// message boxes and file dialogs are widgets), offscreen with Qt Quick in
// software unless the test runs on a real display (QT_QPA_PLATFORM set, as
// under scripts/lib/with-xvfb), and the per-user folders in a temporary directory.
#include <cstdlib>

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../../base/tests/PrivateUserFolders.h"

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt Quick aborts offscreen without a GL context unless it renders in software.
    setenv("QT_QUICK_BACKEND", "software", 1);
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    velquor::test::usePrivateUserFolders(home);
    // Never the user's desktop notifications.
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);

    QApplication::setOrganizationName(QStringLiteral("Velquor Test"));
    QApplication::setApplicationName(QStringLiteral("kit-tests"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.1"));
    QApplication application(argc, argv);
    // Closing a test's last window must not end the tests' event loops.
    QApplication::setQuitOnLastWindowClosed(false);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
