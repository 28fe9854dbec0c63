// Read by LeakSanitizer at exit in the test programs of the framework, the
// QML kit and the feedback layer, and in their helpers.

#include "KeepLibrariesLoaded.h"

extern "C"
{

    // Kept by Qt until the process ends: the offscreen platform's screen, Qt
    // Quick's pixmap cache with the images a view loaded, the QML type
    // registrations (their allocations carry only Qt's own frames) and
    // libdbus's connection buffers of a real X11 session; the map plug-in's
    // tile replies still in flight when a map view closes at exit.
    const char* __lsan_default_suppressions()
    {
        return "leak:libqoffscreen.so\n"
               "leak:QScreen::QScreen\n"
               "leak:QPlatformScreen::QPlatformScreen\n"
               "leak:QWindowSystemInterface::handleScreenAdded\n"
               "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"
               "leak:QImageData::create\n"
               "leak:QPlatformIntegration::createPlatformPixmap\n"
               "leak:libQt5Quick.so\n"
               "leak:libQt5Qml.so\n"
               "leak:libdbus-1.so\n"
               "leak:libQt5Location.so\n"
               "leak:libqtgeoservices_osm.so\n";
    }

    const char* __lsan_default_options()
    {
        return "print_suppressions=0";
    }
}
