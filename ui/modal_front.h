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
// Qt hands a blocked window no mouse or key presses, but it does report its
// activation, which every platform's window manager or compositor gives a
// window the player clicks. Qt tells them which window a dialog belongs to;
// some keep the dialog above it by themselves (xfwm4 with the dialog's modal
// hint), but a Wayland compositor raises whatever was clicked, and the
// blocked window would stay on top, out of use, with the dialog behind it.
//
// The watcher lives as long as window and needs nothing else of it.
void KeepModalInFront(QWidget& window);

} // namespace orbenza
