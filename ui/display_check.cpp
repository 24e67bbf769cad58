// SPDX-License-Identifier: MIT
// display_check.cpp: the environment's display variables read before the toolkit starts, and its fatal failure caught.
#include "display_check.h"

#include <QCoreApplication>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#ifndef Q_OS_WIN
#include <unistd.h> // _exit; on Windows <cstdlib> declares it
#endif

namespace orbenza {

namespace {

QString Set(const DisplayEnvironment& environment, const char* name)
{
    const QString value = environment.value(QLatin1String(name));
    return value.isEmpty() ? QCoreApplication::translate("orbenza", "not set") : value;
}

// What the line says to do about it, the same in both lines.
QString HowToStart()
{
    return QCoreApplication::translate("orbenza", "Start it from a desktop session.");
}

QtMessageHandler PreviousHandler = nullptr;

void FailOnFatal(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (PreviousHandler)
        PreviousHandler(type, context, message);
    if (type != QtFatalMsg)
        return;
    const QByteArray line = PlatformFailedLine(ProcessDisplayEnvironment()).toLocal8Bit();
    // Nothing is left to tell the player if stderr itself fails.
    static_cast<void>(std::fprintf(stderr, "%s\n", line.constData()));
    static_cast<void>(std::fflush(stderr));
    static_cast<void>(std::fflush(stdout));
    // Not exit(): the application is half constructed, and neither its nor
    // any other static destructor may run now. Nothing is written yet.
    _exit(1);
}

} // namespace

DisplayEnvironment ProcessDisplayEnvironment()
{
    DisplayEnvironment environment;
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE", "QT_QPA_PLATFORM", "XDG_CURRENT_DESKTOP",
                             "QT_WAYLAND_DECORATION"})
        if (qEnvironmentVariableIsSet(name))
            environment.insert(QLatin1String(name), qEnvironmentVariable(name));
    return environment;
}

bool NamesPlatform(const QStringList& arguments)
{
    const QStringList options = arguments.mid(1);
    return std::any_of(options.cbegin(), options.cend(), [](const QString& argument) {
        return argument == QLatin1String("-platform") || argument == QLatin1String("--platform")
               || argument.startsWith(QLatin1String("-platform=")) || argument.startsWith(QLatin1String("--platform="));
    });
}

QString NoDisplayLine(const DisplayEnvironment& environment, const QStringList& arguments)
{
#ifdef Q_OS_WIN
    // A Windows program always starts on a desktop.
    Q_UNUSED(environment);
    Q_UNUSED(arguments);
    return {};
#else
    if (!environment.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        return {};
    if (NamesPlatform(arguments))
        return {};
    if (!environment.value(QStringLiteral("DISPLAY")).isEmpty()
        || !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty()
        || environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland"))
        return {};
    return QCoreApplication::translate("orbenza", "Orbenza for Windows found no display to show its window on: "
                                                  "neither DISPLAY nor WAYLAND_DISPLAY is set. %1")
        .arg(HowToStart());
#endif
}

QString PlatformFailedLine(const DisplayEnvironment& environment)
{
    QString where = QCoreApplication::translate("orbenza", "DISPLAY %1, WAYLAND_DISPLAY %2")
                        .arg(Set(environment, "DISPLAY"), Set(environment, "WAYLAND_DISPLAY"));
    const QString platform = environment.value(QStringLiteral("QT_QPA_PLATFORM"));
    if (!platform.isEmpty())
        where += QCoreApplication::translate("orbenza", ", QT_QPA_PLATFORM %1").arg(platform);
    return QCoreApplication::translate("orbenza", "Orbenza for Windows found no display to show its window on: "
                                                  "the display could not be opened (%1). %2")
        .arg(where, HowToStart());
}

PlatformStartGuard::PlatformStartGuard()
{
    PreviousHandler = qInstallMessageHandler(FailOnFatal);
}

PlatformStartGuard::~PlatformStartGuard()
{
    qInstallMessageHandler(PreviousHandler);
    PreviousHandler = nullptr;
}

} // namespace orbenza
