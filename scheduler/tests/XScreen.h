#pragma once

// The X screen the tests' child programs show their windows on, seen the way
// a user or a window manager sees it: finding a window by its title,
// closing it, reading its hints and pixels, and pinging it. Xlib stays in
// the source: its macros (None, Bool, Status) clash with Qt's names.

#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>

struct _XDisplay;

namespace SchedulerTest
{

// An X window id (Xlib's Window).
using XWindow = unsigned long;

// A title bar's close button: WM_DELETE_WINDOW in a WM_PROTOCOLS client
// message to the window, on the given connection or on one of its own.
// False without an X server.
bool closeByWindowManager(XWindow window, _XDisplay* display = nullptr);

struct WindowInfo
{
    XWindow id = 0;
    QRect geometry;
};

class XScreen
{
public:
    XScreen();
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool isOpen() const { return display_ != nullptr; }

    // A shown top-level window with this title.
    WindowInfo find(const QString& title) const;
    // Asks the window to close, as the title bar's cross does.
    void close(XWindow window) const;
    // Destroys the window on the server, as `xdotool windowclose` does: its
    // program learns of it only by the DestroyNotify that follows.
    void destroy(XWindow window) const;
    bool isUrgent(XWindow window) const;
    // Gives the window the keyboard focus, as a window manager does when
    // the person clicks it or a program asks for it to be activated.
    void focus(XWindow window) const;
    // Takes the screen's system tray selection, as an XEmbed tray (trayer)
    // does: a program's tray icon finds a tray then. Kept while this lives.
    bool takeTraySelection();
    // Maximises the window as a window manager does: its _NET_WM_STATE says
    // so first, then it takes the whole screen.
    void maximize(XWindow window) const;
    // Whether the window's _NET_WM_STATE holds both maximised states, as its
    // program asks them of a window manager before it maps the window.
    bool isMaximized(XWindow window) const;
    QImage grab(const QRect& area) const;

    // What a window manager reads to frame a window: the window it is
    // transient for (WM_TRANSIENT_FOR, 0 without), its _NET_WM_WINDOW_TYPE
    // atoms by name, the title-bar buttons its _MOTIF_WM_HINTS leave
    // ("minimize", "maximize"), and where it lies on the screen.
    XWindow transientFor(XWindow window) const;
    QStringList windowTypes(XWindow window) const;
    QStringList titleButtons(XWindow window) const;
    QRect geometry(XWindow window) const;

    // Sends _NET_WM_PING, as a window manager does to learn whether a window
    // still answers; Qt replies from its GUI thread. True once the reply
    // came, false when none came within the bound.
    bool ping(XWindow window, int boundMs);

private:
    _XDisplay* display_;
    long pings_ = 0;
    XWindow tray_ = 0;
};

} // namespace SchedulerTest
