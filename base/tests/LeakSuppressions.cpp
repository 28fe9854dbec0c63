// Read by LeakSanitizer at exit in the test program and its helper.

extern "C"
{

    // Qt's offscreen platform keeps its screen objects until the process ends.
    const char* __lsan_default_suppressions()
    {
        return "leak:libqoffscreen.so\n"
               "leak:QScreen::QScreen\n"
               "leak:QPlatformScreen::QPlatformScreen\n"
               "leak:QWindowSystemInterface::handleScreenAdded\n"
               "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n";
    }

    const char* __lsan_default_options()
    {
        return "print_suppressions=0";
    }
}
