// Test entry point of the shared screens: one QApplication for the whole run
// (the tray menu is a widget), offscreen unless the test runs on a real
// display (QT_QPA_PLATFORM set, as under scripts/lib/with-xvfb), per-user folders in a
// temporary directory, and no session bus unless the test names one.
#include <cstdlib>

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "../../base/tests/KeepLibrariesLoaded.h"
#include "../../base/tests/PrivateUserFolders.h"

#include "TestSupport.h"

// Kept by Qt until the process ends: the offscreen platform's screen and
// Qt's pixmap caches, also Qt Quick's with the images a view loaded (their
// allocations carry only Qt's own frames), the map plug-in's tile replies
// still in flight when a map view closes, and Qt Multimedia's connection to
// the sound server once the sound test played.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"
           "leak:QScreen::QScreen\n"
           "leak:QPlatformScreen::QPlatformScreen\n"
           "leak:QWindowSystemInterface::handleScreenAdded\n"
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
           "leak:QImageData::create\n"
           "leak:QPlatformIntegration::createPlatformPixmap\n"
           "leak:libQt5Quick.so\n"
           "leak:libQt5XcbQpa.so\n"
           "leak:libxcb\n"
           "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libQt5DBus.so\n"
           "leak:libQt5Multimedia.so\n"
           "leak:libQt5Location.so\n"
           "leak:libqtgeoservices_osm.so\n";
}

extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_QUICK_BACKEND", "software", 1);
    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    velquor::test::usePrivateUserFolders(home);

    // The tray's tests bring their own session bus, started before the
    // application object so that Qt's tray finds it; everyone else gets none.
    TandrelBase::test::PrivateBus bus;
    if (std::getenv("VELQUOR_TEST_PRIVATE_SESSION_BUS"))
    {
        if (!bus.start(home.filePath("session-bus")))
            return 3;
        setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().constData(), 1);
    }
    else
    {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    }

    // No login manager either: sleep prevention reads as unavailable.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent", 1);

    QApplication::setOrganizationName(QStringLiteral("Velquor Test"));
    QApplication::setApplicationName(QStringLiteral("tandrelbase-tests"));
    QApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
