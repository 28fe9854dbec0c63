/*
 * Sends a window the client message by which a window manager asks it to close, over the caller's
 * connection or over one opened just for this request.
 */
#include "XDesktop.h"

#include <X11/Xlib.h>

namespace SchedulerTest
{

bool closeByWindowManager(unsigned long window, _XDisplay* display)
{
    ::Display* own = display ? nullptr : XOpenDisplay(nullptr);
    ::Display* connection = display ? display : own;
    if (!connection)
        return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(connection, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // True only means the event was sent; the client may still keep its window open.
    const bool sent = XSendEvent(connection, window, False, NoEventMask, &event) != 0;
    XFlush(connection);
    if (own)
        XCloseDisplay(own);
    return sent;
}

} // namespace SchedulerTest
