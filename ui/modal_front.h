// SPDX-License-Identifier: MIT
// modal_front.h: brings an open modal window back to the front when the window it blocks is activated.
#pragma once

class QWidget;

namespace orbenza {

// From now on, whenever window (a top-level window of the game) is activated
// while a modal window of the game is open (the player clicked it, or picked
// it in the task bar, and the window manager or compositor raised and
// focused it), that modal window is raised and activated again, so that it
// stays in front with the keyboard focus, as Windows keeps it by itself.
//
// Qt hands a blocked window no mouse or key presses, but it reports its
// activation where the platform lets a blocked window be activated: on
// Wayland, where the compositor activates and raises whatever was clicked
// and would leave the dialog behind the blocked window, out of use. A
// Wayland client can neither restack its windows nor count on getting the
// focus when it asks (sway only marks the window), so there the dialog's
// surface is shown anew, which compositors put on top with the focus; the
// dialog stays open and modal throughout. Under X11 Qt hands the focus on
// to the modal window itself, before the blocked one counts as active, so
// this has nothing to do there; the window manager keeps the dialog above
// the window it belongs to.
//
// The watcher lives as long as window and needs nothing else of it.
void KeepModalInFront(QWidget& window);

} // namespace orbenza
