// Included once per test program, by the file that holds its LeakSanitizer
// suppressions. Mesa's software GL driver is unloaded when Qt closes the X
// display at exit, and what it still holds then shows up as a leak from an
// unknown module that no suppression can name. Keeping every loaded library
// mapped lets LeakSanitizer see those blocks as the driver's.
#pragma once

extern "C" int dlclose(void*)
{
    return 0;
}
