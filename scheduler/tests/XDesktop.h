#pragma once

// What a desktop's window manager does to a program's windows, over the X
// server the test runs on. Xlib stays in XDesktop.cpp: its macros (None,
// Bool, Status) would collide with Qt's names elsewhere.

struct _XDisplay;

namespace SchedulerTest
{

// A title bar's close button: WM_DELETE_WINDOW in a WM_PROTOCOLS client
// message to the window (an X window id), on the given connection or on
// one of its own. False without an X server.
bool closeByWindowManager(unsigned long window, _XDisplay* display = nullptr);

} // namespace SchedulerTest
