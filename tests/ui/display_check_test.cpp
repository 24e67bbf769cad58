// SPDX-License-Identifier: MIT
// display_check_test.cpp: Qt Test checks of what the game reads from its environment about a display.
#include <QtTest>

#include "desktop_platform.h"
#include "display_check.h"

namespace {

// Turns strings such as "DISPLAY=:0" into the map that the calls under test take as a parameter,
// so a row describes a whole environment without touching that of the test process. Every string
// needs an equals sign, since the split below relies on finding one.
orbenza::DisplayEnvironment Environment(const QStringList& assignments)
{
    orbenza::DisplayEnvironment environment;
    for (const QString& assignment : assignments) {
        // Splits at the first equals sign only, so a value may hold more of them:
        // "QT_QPA_PLATFORM=vnc:size=800x600" gives the value "vnc:size=800x600".
        const qsizetype equals = assignment.indexOf(QLatin1Char('='));
        environment.insert(assignment.left(equals), assignment.mid(equals + 1));
    }
    return environment;
}

} // namespace

class DisplayCheckTest : public QObject {
    Q_OBJECT

private slots:
    void noDisplay_data();
    void noDisplay();
    void platformFailedNamesWhatWasTried_data();
    void platformFailedNamesWhatWasTried();
    void platformPerDesktop_data();
    void platformPerDesktop();
    void gnomePlatformPerToolkit_data();
    void gnomePlatformPerToolkit();
};

void DisplayCheckTest::noDisplay_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("noDisplay"); // outside Windows; there it is always false

    const QStringList game{QStringLiteral("orbenza")};
    QTest::newRow("nothing set") << QStringList{} << game << true;
    // Here both names are in the map with empty values, which has to count the same as their
    // absence.
    QTest::newRow("both empty") << QStringList{"DISPLAY=", "WAYLAND_DISPLAY="} << game << true;
    QTest::newRow("an X display") << QStringList{"DISPLAY=:0"} << game << false;
    QTest::newRow("a Wayland display") << QStringList{"WAYLAND_DISPLAY=wayland-0"} << game << false;
    QTest::newRow("both") << QStringList{"DISPLAY=:1", "WAYLAND_DISPLAY=wayland-1"} << game << false;
    // A Wayland client can fall back to a default socket name when WAYLAND_DISPLAY is unset, so
    // the session type alone is enough. X11 has no such default, hence the opposite result in the
    // next row.
    QTest::newRow("a Wayland session, no variable") << QStringList{"XDG_SESSION_TYPE=wayland"} << game << false;
    QTest::newRow("an X11 session, no variable") << QStringList{"XDG_SESSION_TYPE=x11"} << game << true;
    QTest::newRow("a tty session") << QStringList{"XDG_SESSION_TYPE=tty", "TERM=linux"} << game << true;
    QTest::newRow("offscreen named") << QStringList{"QT_QPA_PLATFORM=offscreen"} << game << false;
    QTest::newRow("a platform with options") << QStringList{"QT_QPA_PLATFORM=vnc:size=800x600"} << game << false;
    // Named by the player, so the toolkit tries it and says itself what fails.
    QTest::newRow("xcb named, no DISPLAY") << QStringList{"QT_QPA_PLATFORM=xcb"} << game << false;
    QTest::newRow("an empty platform is none") << QStringList{"QT_QPA_PLATFORM="} << game << true;
    QTest::newRow("-platform among the arguments")
        << QStringList{} << QStringList{"orbenza", "-platform", "offscreen"} << false;
    QTest::newRow("--platform=") << QStringList{} << QStringList{"orbenza", "--platform=minimal"} << false;
    // The option stands at index 0, the program's own name, so a search of the arguments has to
    // start at index 1.
    QTest::newRow("the program's own name is no argument") << QStringList{} << QStringList{"-platform"} << true;
    QTest::newRow("another argument") << QStringList{} << QStringList{"orbenza", "-reverse"} << true;
}

void DisplayCheckTest::noDisplay()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QFETCH(bool, noDisplay);
#ifdef Q_OS_WIN
    // QFETCH made a local copy, so this changes the expectation for the current row only: on
    // Windows every row must give an empty line.
    noDisplay = false;
#endif
    const QString line = orbenza::NoDisplayLine(Environment(environment), arguments);
    if (!noDisplay) {
        // An empty line means that start-up may go on; any other text is printed as the failure
        // message.
        QVERIFY2(line.isEmpty(), qPrintable(line));
        return;
    }
    QCOMPARE(line, QStringLiteral("Orbenza for Windows found no display to show its window on: neither "
                                  "DISPLAY nor WAYLAND_DISPLAY is set. Start it from a desktop session."));
}

void DisplayCheckTest::platformFailedNamesWhatWasTried_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QString>("named");
    QTest::newRow("an X display") << QStringList{"DISPLAY=:9"}
                                  << QStringLiteral("(DISPLAY :9, WAYLAND_DISPLAY not set)");
    // The two display variables are listed even when unset, whereas QT_QPA_PLATFORM appears only
    // when it has a value, as the row above shows.
    QTest::newRow("a platform named") << QStringList{"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=w-1"}
                                      << QStringLiteral("(DISPLAY not set, WAYLAND_DISPLAY w-1, QT_QPA_PLATFORM xcb)");
}

void DisplayCheckTest::platformFailedNamesWhatWasTried()
{
    QFETCH(QStringList, environment);
    QFETCH(QString, named);
    const QString line = orbenza::PlatformFailedLine(Environment(environment));
    QCOMPARE(line, QStringLiteral("Orbenza for Windows found no display to show its window on: the display "
                                  "could not be opened %1. Start it from a desktop session.")
                       .arg(named));
    QVERIFY(!line.contains(QLatin1Char('\n')));
}

void DisplayCheckTest::platformPerDesktop_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("platform");

    const QStringList game{QStringLiteral("orbenza")};
    const QStringList gnome{"XDG_CURRENT_DESKTOP=GNOME", "XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0",
                            "DISPLAY=:0"};
    const QString x11 = QStringLiteral("xcb;wayland");
    QTest::newRow("GNOME on Wayland with Xwayland") << gnome << game << x11;
    QTest::newRow("Ubuntu's GNOME") << QStringList{"XDG_CURRENT_DESKTOP=ubuntu:GNOME", "WAYLAND_DISPLAY=wayland-0",
                                                   "DISPLAY=:0"}
                                    << game << x11;
    QTest::newRow("GNOME Classic") << QStringList{"XDG_CURRENT_DESKTOP=GNOME-Classic:GNOME", "XDG_SESSION_TYPE=wayland",
                                                  "DISPLAY=:0"}
                                   << game << x11;
    QTest::newRow("GNOME named in lower case")
        << QStringList{"XDG_CURRENT_DESKTOP=gnome", "WAYLAND_DISPLAY=w", "DISPLAY=:0"} << game << x11;
    // Qt's own choice there is X11 already, or all there is.
    QTest::newRow("GNOME on X11") << QStringList{"XDG_CURRENT_DESKTOP=GNOME", "XDG_SESSION_TYPE=x11", "DISPLAY=:0"}
                                  << game << QString();
    QTest::newRow("GNOME without Xwayland")
        << QStringList{"XDG_CURRENT_DESKTOP=GNOME", "WAYLAND_DISPLAY=wayland-0", "DISPLAY="} << game << QString();
    QTest::newRow("a desktop merely like GNOME")
        << QStringList{"XDG_CURRENT_DESKTOP=GNOME-Flashback", "WAYLAND_DISPLAY=w", "DISPLAY=:0"} << game << QString();
    QTest::newRow("KDE Plasma") << QStringList{"XDG_CURRENT_DESKTOP=KDE", "XDG_SESSION_TYPE=wayland",
                                               "WAYLAND_DISPLAY=wayland-0", "DISPLAY=:1", "KDE_FULL_SESSION=true"}
                                << game << QString();
    QTest::newRow("sway") << QStringList{"XDG_CURRENT_DESKTOP=sway", "WAYLAND_DISPLAY=wayland-1", "DISPLAY=:0"} << game
                          << QString();
    QTest::newRow("no desktop named") << QStringList{"WAYLAND_DISPLAY=wayland-0", "DISPLAY=:0"} << game << QString();
    // The player's own choice stands.
    QTest::newRow("the player's platform")
        << QStringList(gnome) + QStringList{"QT_QPA_PLATFORM=wayland"} << game << QString();
    QTest::newRow("the player's decoration")
        << QStringList(gnome) + QStringList{"QT_WAYLAND_DECORATION=adwaita"} << game << QString();
    QTest::newRow("an empty platform is none") << QStringList(gnome) + QStringList{"QT_QPA_PLATFORM="} << game << x11;
    QTest::newRow("-platform among the arguments")
        << gnome << QStringList{"orbenza", "-platform", "wayland"} << QString();
    QTest::newRow("--platform=") << gnome << QStringList{"orbenza", "--platform=wayland"} << QString();
}

void DisplayCheckTest::platformPerDesktop()
{
    QFETCH(QStringList, environment);
    QFETCH(QStringList, arguments);
    QFETCH(QString, platform);
    QCOMPARE(orbenza::PreferredPlatform(Environment(environment), arguments, QVersionNumber(6, 4, 2)), platform);
}

// GNOME's session: X11 below Qt 6.8, whose Wayland frame is a plain grey one; native from 6.8 on.
void DisplayCheckTest::gnomePlatformPerToolkit_data()
{
    QTest::addColumn<QString>("toolkit");
    QTest::addColumn<QString>("platform");
    const QString x11 = QStringLiteral("xcb;wayland");
    QTest::newRow("Debian 12's Qt") << QStringLiteral("6.4.2") << x11;
    QTest::newRow("the last before 6.8") << QStringLiteral("6.7.3") << x11;
    QTest::newRow("6.8.0") << QStringLiteral("6.8.0") << QString();
    QTest::newRow("Debian 13's Qt") << QStringLiteral("6.8.2") << QString();
    QTest::newRow("a later Qt") << QStringLiteral("6.10.1") << QString();
}

void DisplayCheckTest::gnomePlatformPerToolkit()
{
    QFETCH(QString, toolkit);
    QFETCH(QString, platform);
    const QStringList gnome{"XDG_CURRENT_DESKTOP=GNOME", "XDG_SESSION_TYPE=wayland", "WAYLAND_DISPLAY=wayland-0",
                            "DISPLAY=:0"};
    QCOMPARE(orbenza::PreferredPlatform(Environment(gnome), {QStringLiteral("orbenza")},
                                        QVersionNumber::fromString(toolkit)),
             platform);
}

// No application object is created, so these tests load no platform plugin and can run on a
// machine without a display. Code called from here must not depend on a QApplication.
QTEST_APPLESS_MAIN(DisplayCheckTest)
#include "display_check_test.moc"
