#pragma once

// Placement of widget dialogs (message boxes, the updater's dialogs).

class QWidget;

namespace Gui
{
namespace Window
{

// Puts widget over the centre of the active (else focus, modal, main, first
// visible) window; false, and the widget stays, when there is none.
bool centerInActiveWindow(QWidget* widget, bool useSizeHint);
// Unless force, a widget wholly on some screen stays where it is; otherwise
// it goes to the middle of the primary screen.
void centerInDesktop(QWidget* widget, bool force);

} // namespace Window
} // namespace Gui
