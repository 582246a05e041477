#pragma once

// The tray icon, the panel window and the segmented controls as screen readers reach them. The X11
// tray's icon window is docked into the tray host's window, so the toolkit lists it under no
// top-level window of the application; this lists it beside them, as a button that opens the panel.
// The panel reads as a window named "Orvel".

#include <functional>

class QKeyEvent;
class QWidget;

namespace orvel {

// `press` runs when a reader presses the icon. Later calls replace it.
void exposeTrayIcon(std::function<void()> press);

// A segmented control whose checkable buttons pick one of several: readers get a group of
// radio buttons named like the control, not independent toggles. Call it first in the
// control's constructor: the toolkit keeps the first accessible interface it makes.
void readAsRadioGroup(QWidget* segments);

// Whether a key press activates the focused button: Return or Enter without modifiers, as on
// the panel's own buttons (Space is every button's own).
bool pressesButton(const QKeyEvent& event);

}  // namespace orvel
