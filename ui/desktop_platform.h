// SPDX-License-Identifier: MIT
// desktop_platform.h: the toolkit platform the game asks for on the desktop it starts on.
#pragma once

#include <QString>
#include <QStringList>
#include <QVersionNumber>

#include "display_check.h"

namespace orbenza {

// The platform (a QT_QPA_PLATFORM value) the game starts the toolkit on,
// chosen from the session's variables before the toolkit starts; empty
// leaves the choice to the toolkit (native Wayland where qt6-wayland is
// installed and a compositor runs, else X11).
//
// In a GNOME session on Wayland (XDG_CURRENT_DESKTOP names GNOME) with an X
// display at hand (DISPLAY, GNOME's Xwayland), on a toolkit older than Qt
// 6.8, the game runs as an X11 client: natively Qt draws the frame itself,
// as GNOME draws none for a Wayland window, and before 6.8 that is a plain
// grey one with a maximise button that clips the dialogs' titles through a
// letter, on windows GNOME 43 does not centre. Under Xwayland GNOME frames
// the game with its own title bar, which shortens a long title with an
// ellipsis and offers no maximise button on a window of fixed size, and the
// game centres its windows itself. Wayland comes second, for a session whose
// X display does not answer. From Qt 6.8 on the game stays native: Qt then
// draws an Adwaita frame of its own in GNOME, GNOME centres the windows, and
// a drag released over the desktop ends there, where under GNOME 48's
// Xwayland it now and then went on with the button up.
//
// Everywhere else (KDE Plasma, sway, an X11 session, Windows) the toolkit
// chooses. So it does whenever the player has said what he wants: a
// QT_QPA_PLATFORM of his own, -platform among the arguments, or a
// QT_WAYLAND_DECORATION (a Wayland frame of his choice).
// toolkit is the version of the Qt the program runs on.
QString PreferredPlatform(const DisplayEnvironment& environment, const QStringList& arguments,
                          const QVersionNumber& toolkit);

// Asks the toolkit for PreferredPlatform of the process's own environment
// and the given arguments (the program's own) (through QT_QPA_PLATFORM, which Qt reads as it starts; the
// game starts no other programs that would inherit it). Called before the
// QApplication is made. Returns what it asked for, empty if nothing.
QString ChoosePlatform(const QStringList& arguments);

} // namespace orbenza
