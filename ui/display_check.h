// SPDX-License-Identifier: MIT
// display_check.h: tells, before and while the toolkit starts, whether there is a display to show the game on.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace orbenza {

// The environment variables that lead the toolkit to a display (DISPLAY,
// WAYLAND_DISPLAY, XDG_SESSION_TYPE, QT_QPA_PLATFORM) and choose its platform
// there (XDG_CURRENT_DESKTOP, QT_WAYLAND_DECORATION), by name; one that is
// unset is missing. (Qt's process environment is not part of the Windows
// build's Qt.)
using DisplayEnvironment = QHash<QString, QString>;

// Those variables as the process has them.
DisplayEnvironment ProcessDisplayEnvironment();

// Whether the arguments (the program's name first) name a platform
// themselves: -platform or --platform, with its value apart or after "=".
bool NamesPlatform(const QStringList& arguments);

// The line the game says and ends on when its environment plainly offers no
// display: on Linux and the like neither DISPLAY nor WAYLAND_DISPLAY is set
// (an empty one counts as unset: it cannot be opened), and nothing else would
// lead the toolkit to a screen (XDG_SESSION_TYPE=wayland, which has it try the
// compositor's usual socket). A platform the player names himself, in
// QT_QPA_PLATFORM or by -platform among the arguments, is left to the
// toolkit: offscreen or a framebuffer needs neither variable. Empty when
// there may be a display. On Windows there always is one: always empty.
QString NoDisplayLine(const DisplayEnvironment& environment, const QStringList& arguments);

// The line said when the toolkit could not start its platform after all (the
// named display does not answer, the platform's plugin is missing or cannot
// load): it names what the environment pointed the toolkit to.
QString PlatformFailedLine(const DisplayEnvironment& environment);

// While one of these lives, a fatal message of the toolkit (which it gives
// when no platform can be started, and would then abort with a core dump)
// is passed on to the handler before it, then PlatformFailedLine is written
// to standard error and the process ends with status 1 at once. Made around
// the construction of the application, where nothing is open or half
// written yet; the handler before it is put back when it ends.
class PlatformStartGuard {
public:
    PlatformStartGuard();
    ~PlatformStartGuard();
    PlatformStartGuard(const PlatformStartGuard&) = delete;
    PlatformStartGuard& operator=(const PlatformStartGuard&) = delete;
};

} // namespace orbenza
