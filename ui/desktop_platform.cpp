// SPDX-License-Identifier: MIT
// desktop_platform.cpp: the platform chosen per desktop, before the toolkit starts.
#include "desktop_platform.h"

#include <QtGlobal>

#include <algorithm>

namespace orbenza {

namespace {

bool Set(const DisplayEnvironment& environment, const char* name)
{
    return !environment.value(QLatin1String(name)).isEmpty();
}

// XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME",
// "GNOME-Classic:GNOME"); GNOME counts wherever it stands in it.
bool NamesGnome(const QString& desktops)
{
    const QStringList names = desktops.split(QLatin1Char(':'));
    return std::any_of(names.cbegin(), names.cend(), [](const QString& name) {
        return name.compare(QLatin1String("GNOME"), Qt::CaseInsensitive) == 0;
    });
}

} // namespace

QString PreferredPlatform(const DisplayEnvironment& environment, const QStringList& arguments,
                          const QVersionNumber& toolkit)
{
    if (Set(environment, "QT_QPA_PLATFORM") || Set(environment, "QT_WAYLAND_DECORATION") || NamesPlatform(arguments))
        return {};
    const bool wayland = Set(environment, "WAYLAND_DISPLAY")
                         || environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland");
    if (wayland && Set(environment, "DISPLAY") && NamesGnome(environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")))
        && toolkit < QVersionNumber(6, 8))
        return QStringLiteral("xcb;wayland");
    return {};
}

QString ChoosePlatform(const QStringList& arguments)
{
    // The Qt the program runs on, not the one it was built with.
    QString platform = PreferredPlatform(ProcessDisplayEnvironment(), arguments,
                                         QVersionNumber::fromString(QLatin1String(qVersion())));
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform.toLatin1());
    return platform;
}

} // namespace orbenza
