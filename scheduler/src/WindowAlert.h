#pragma once

// The window's alert as X11 sets it for the user's attention: the urgency
// hint of its WM_HINTS, which task bars show even where no window manager
// answers Qt's _NET_WM_STATE request. Without X11 nothing happens.

class QWindow;

namespace Scheduler
{

// Sets the hint, and clears it after msec milliseconds or as soon as the
// window is shown and active, whichever comes first; a window already shown
// and active gets none.
void alertWindow(QWindow* window, int msec);

} // namespace Scheduler
