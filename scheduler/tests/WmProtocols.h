#pragma once

// A window manager's messages to a client's window (WM_PROTOCOLS), as the
// tests and benchmarks send them: a close request and a ping. Qt answers a
// ping (_NET_WM_PING) from its GUI thread on the root window, to the clients
// that watch the root's structure; watching takes nothing from the screen.
// Xlib's macros come with it: only sources that use Xlib include it.

#include <X11/Xlib.h>

namespace SchedulerTest
{

// False when the message could not be sent.
inline bool sendWmProtocol(Display* display, Window window, const char* protocol, long data1, long data2 = 0)
{
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, protocol, False));
    event.xclient.data.l[1] = data1;
    event.xclient.data.l[2] = data2;
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XFlush(display);
    return sent;
}

inline void sendWmPing(Display* display, Window window, long stamp)
{
    XSelectInput(display, DefaultRootWindow(display), StructureNotifyMask);
    sendWmProtocol(display, window, "_NET_WM_PING", stamp, long(window));
}

inline bool isWmPingAnswer(Display* display, const XEvent& event, long stamp)
{
    return event.type == ClientMessage &&
           event.xclient.message_type == XInternAtom(display, "WM_PROTOCOLS", False) &&
           Atom(event.xclient.data.l[0]) == XInternAtom(display, "_NET_WM_PING", False) &&
           event.xclient.data.l[1] == stamp;
}

} // namespace SchedulerTest
