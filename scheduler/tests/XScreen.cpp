/*
 * Looks at and acts on a program's windows from outside, as a desktop would, over an X connection
 * of its own. A test usually starts with find(), which walks the window tree for a title and
 * yields the id the other methods take. Methods that change a window or the focus directly end
 * with XSync, so the server has handled the request on return, though the client may react later.
 * X errors are swallowed, so a window that has vanished shows up as an empty or false result.
 */
#include "XScreen.h"

#include <utility>
#include <vector>

#include <QTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "WmProtocols.h"

namespace SchedulerTest
{

namespace
{

// Windows of the program come and go while the tree is walked, so a
// request naming one can fail with BadWindow; Xlib's default handler would
// end the whole test for that.
int ignoreXError(::Display*, XErrorEvent*)
{
    // Xlib ignores the value; returning at all is what lets the program go on, and the failed call
    // then reports through its own result.
    return 0;
}

// Depth first, a window before its children. The id in found is both the result and the stop
// signal: once it is nonzero, no further window is visited.
void walk(::Display* display, Window window, const QByteArray& title, WindowInfo& found)
{
    char* name = nullptr;
    XWindowAttributes attributes;
    if (XFetchName(display, window, &name) && name)
    {
        // A window with the right title that is unmapped, has an unmapped ancestor or is one pixel
        // wide does not count, and the search goes on below it and beside it.
        if (title == name && XGetWindowAttributes(display, window, &attributes) &&
            attributes.map_state == IsViewable && attributes.width > 1)
        {
            int x = 0;
            int y = 0;
            Window child = 0;
            // The attributes give a position relative to the parent, which may be a window
            // manager's frame, so the origin is translated to root coordinates.
            XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
            found = {window, QRect(x, y, attributes.width, attributes.height)};
        }
        XFree(name);
    }
    if (found.id)
        return;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count))
        return;
    for (unsigned i = 0; i < count && !found.id; ++i)
        walk(display, children[i], title, found);
    if (children)
        XFree(children);
}

// A property's 32-bit items, which Xlib hands back as longs; empty when the
// window has none of that type.
std::vector<unsigned long> property32(::Display* display, Window window, const char* name, Atom type)
{
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    // Reads at most 64 items. A property of another type still gives Success but with a count of
    // zero, so the result stays empty.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, type, &actual,
                           &format, &count, &left, &data) != Success ||
        !data)
        return items;
    if (format == 32)
        items.assign(reinterpret_cast<const unsigned long*>(data),
                     reinterpret_cast<const unsigned long*>(data) + count);
    XFree(data);
    return items;
}

} // namespace

// Without an X server display_ stays null; apart from close() and the destructor, the methods need
// it open. The error handler set here is global to the process and outlives this object.
XScreen::XScreen() : display_(XOpenDisplay(nullptr))
{
    XSetErrorHandler(ignoreXError);
}

XScreen::~XScreen()
{
    if (!display_)
        return;
    if (tray_)
        XDestroyWindow(display_, tray_);
    XCloseDisplay(display_);
}

WindowInfo XScreen::find(const QString& title) const
{
    WindowInfo found;
    // Waits until the server has handled this connection's earlier requests; False keeps queued
    // events.
    XSync(display_, False);
    walk(display_, DefaultRootWindow(display_), title.toUtf8(), found);
    return found;
}

bool closeByWindowManager(XWindow window, _XDisplay* display)
{
    ::Display* own = display ? nullptr : XOpenDisplay(nullptr);
    ::Display* connection = display ? display : own;
    if (!connection)
        return false;
    const bool sent = sendWmProtocol(connection, window, "WM_DELETE_WINDOW", CurrentTime);
    if (own)
        XCloseDisplay(own);
    return sent;
}

void XScreen::close(XWindow window) const
{
    closeByWindowManager(window, display_);
}

// Removes the window on the server without asking its client, unlike close(), which leaves the
// decision to the client.
void XScreen::destroy(XWindow window) const
{
    XDestroyWindow(display_, window);
    XSync(display_, False);
}

bool XScreen::isUrgent(XWindow window) const
{
    XWMHints* hints = XGetWMHints(display_, window);
    const bool urgent = hints && (hints->flags & XUrgencyHint);
    if (hints)
        XFree(hints);
    return urgent;
}

void XScreen::focus(XWindow window) const
{
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XSync(display_, False);
}

bool XScreen::takeTraySelection()
{
    // There is one tray selection per screen: screen 0 gives _NET_SYSTEM_TRAY_S0.
    const QByteArray name = "_NET_SYSTEM_TRAY_S" + QByteArray::number(DefaultScreen(display_));
    const Atom selection = XInternAtom(display_, name.constData(), False);
    // A selection needs a window as its owner. This one is never mapped, and later calls use it
    // again.
    if (!tray_)
        tray_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, selection, tray_, CurrentTime);
    XSync(display_, False);
    // XSetSelectionOwner does not report a refusal, so the server is asked who owns the selection
    // now.
    return XGetSelectionOwner(display_, selection) == tray_;
}

XWindow XScreen::transientFor(XWindow window) const
{
    Window parent = 0;
    return XGetTransientForHint(display_, window, &parent) ? parent : 0;
}

QStringList XScreen::windowTypes(XWindow window) const
{
    QStringList names;
    for (const unsigned long atom : property32(display_, window, "_NET_WM_WINDOW_TYPE", XA_ATOM))
        if (char* atomName = XGetAtomName(display_, Atom(atom)))
        {
            names << QString::fromLatin1(atomName);
            XFree(atomName);
        }
    return names;
}

QStringList XScreen::titleButtons(XWindow window) const
{
    // Motif's flags, functions and decorations; without the decorations
    // flag the window manager draws every button, and MWM_DECOR_ALL turns
    // the listed ones off instead of on.
    constexpr unsigned long kDecorationsGiven = 1ul << 1;
    constexpr unsigned long kAll = 1ul << 0;
    const std::pair<unsigned long, const char*> buttons[] = {{1ul << 5, "minimize"}, {1ul << 6, "maximize"}};
    const std::vector<unsigned long> fields =
        property32(display_, window, "_MOTIF_WM_HINTS", XInternAtom(display_, "_MOTIF_WM_HINTS", False));
    // With fewer than three fields the flags count as 0, so both buttons are reported as shown.
    const unsigned long flags = fields.size() >= 3 ? fields[0] : 0;
    const unsigned long decorations = fields.size() >= 3 ? fields[2] : 0;
    QStringList shown;
    for (const auto& button : buttons)
    {
        const bool listed = decorations & button.first;
        // With the decorations flag set, 0x20 shows only minimize, while 0x21 includes kAll and so
        // hides minimize and shows maximize.
        if (!(flags & kDecorationsGiven) || ((decorations & kAll) ? !listed : listed))
            shown << QString::fromLatin1(button.second);
    }
    return shown;
}

QRect XScreen::geometry(XWindow window) const
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display_, window, &attributes))
        return QRect();
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return QRect(x, y, attributes.width, attributes.height);
}

// Plays the window manager's part itself: it records the state and then resizes the window to the
// whole screen. Replacing the property drops any other state the window had.
void XScreen::maximize(XWindow window) const
{
    const Atom states[] = {XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                           XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
    XChangeProperty(display_, window, XInternAtom(display_, "_NET_WM_STATE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(states), 2);
    const Screen* screen = DefaultScreenOfDisplay(display_);
    XMoveResizeWindow(display_, window, 0, 0, unsigned(WidthOfScreen(screen)),
                      unsigned(HeightOfScreen(screen)));
    XSync(display_, False);
}

bool XScreen::isMaximized(XWindow window) const
{
    const Atom vertical = XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_VERT", False);
    const Atom horizontal = XInternAtom(display_, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
    bool hasVertical = false;
    bool hasHorizontal = false;
    for (const unsigned long atom : property32(display_, window, "_NET_WM_STATE", XA_ATOM))
    {
        hasVertical = hasVertical || atom == vertical;
        hasHorizontal = hasHorizontal || atom == horizontal;
    }
    // One direction alone is not enough, as a window can be maximized just vertically or
    // horizontally.
    return hasVertical && hasHorizontal;
}

QImage XScreen::grab(const QRect& area) const
{
    // Reading the root window includes the visible windows above it. An area reaching off the
    // screen makes the request fail, which gives a null image.
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), area.x(), area.y(), area.width(),
                              area.height(), AllPlanes, ZPixmap);
    if (!image)
        return QImage();
    QImage result(area.size(), QImage::Format_RGB32);
    // Each pixel is taken as 0xRRGGBB and made opaque: 0x336699 becomes 0xff336699.
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x)
            result.setPixel(x, y, QRgb(XGetPixel(image, x, y)) | 0xff000000u);
    XDestroyImage(image);
    return result;
}

bool XScreen::ping(XWindow window, int boundMs)
{
    // A new number for each ping tells its answer from a late one: if ping 1 timed out, its answer
    // is discarded while ping 2 waits for stamp 2.
    const long stamp = ++pings_;
    sendWmPing(display_, window, stamp);
    // qWaitFor keeps Qt's event loop running between checks, so a window of this same process can
    // answer too.
    return QTest::qWaitFor(
        [&]
        {
            // XNextEvent blocks on an empty queue, so it is called only while events are pending;
            // otherwise boundMs would not hold. Events that are not the answer are dropped.
            while (XPending(display_) > 0)
            {
                XEvent reply;
                XNextEvent(display_, &reply);
                if (isWmPingAnswer(display_, reply, stamp))
                    return true;
            }
            return false;
        },
        boundMs);
}

} // namespace SchedulerTest
