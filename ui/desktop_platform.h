// SPDX-License-Identifier: MIT
// desktop_platform.h: the toolkit platform the game asks for on the desktop it starts on.
#pragma once

#include <QString>
#include <QStringList>

#include "display_check.h"

namespace orbenza {

// The platform (a QT_QPA_PLATFORM value) the game starts the toolkit on,
// chosen from the session's variables before the toolkit starts; empty
// leaves the choice to the toolkit (native Wayland where qt6-wayland is
// installed and a compositor runs, else X11).
//
// In a GNOME session on Wayland (XDG_CURRENT_DESKTOP names GNOME) with an X
// display at hand (DISPLAY, GNOME's Xwayland) the game runs as an X11
// client: GNOME frames it then with its own title bar, which shortens a
// long title with an ellipsis and offers no maximise button on a window of
// fixed size, and the game centres its windows itself and keeps an open
// dialog in front with the focus. Natively Qt draws the frame itself, as
// GNOME draws none for a Wayland window: Qt 6.4's plain grey one with a
// maximise button, Qt 6.8's Adwaita one, which clips the dialogs' titles
// through a letter. Wayland comes second, for a session whose X display
// does not answer.
//
// Everywhere else (KDE Plasma, sway, an X11 session, Windows) the toolkit
// chooses. So it does whenever the player has said what he wants: a
// QT_QPA_PLATFORM of his own, -platform among the arguments, or a
// QT_WAYLAND_DECORATION (a Wayland frame of his choice).
QString PreferredPlatform(const DisplayEnvironment& environment, const QStringList& arguments);

// Asks the toolkit for PreferredPlatform of the process's own environment
// and the given arguments (the program's own) (through QT_QPA_PLATFORM, which Qt reads as it starts; the
// game starts no other programs that would inherit it). Called before the
// QApplication is made. Returns what it asked for, empty if nothing.
QString ChoosePlatform(const QStringList& arguments);

} // namespace orbenza
