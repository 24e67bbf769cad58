# SPDX-License-Identifier: MIT
"""kde_agent.py: the KDE backend's D-Bus calls, made as the session's user (KWin's session bus takes no
other), a request a line on standard input (JSON), an answer a line on standard output.

    {"request": "hello"}                           {} once the bus is reached
    {"request": "script", "path": P, "name": N}    KWin's script P loaded under the name N and run
    {"request": "unload", "name": N}               that script unloaded
    {"request": "reconfigure"}                     KWin reads its settings anew
    {"request": "screenshot", "path": P}           KWin's picture of the whole screen, its raw pixels written
                                                   to P; the answer gives width, height, stride and format
                                                   (QImage's)
A failure is answered {"error": ...}.
"""

import json
import os
import pathlib
import sys
import threading

import dbus


def main():
    bus = dbus.SessionBus()
    scripting = dbus.Interface(bus.get_object("org.kde.KWin", "/Scripting", introspect=False), "org.kde.kwin.Scripting")

    def run_script(request):
        number = int(scripting.loadScript(request["path"], request["name"], signature="ss"))
        if number < 0:
            raise RuntimeError(f"KWin did not load {request['path']}")
        # KWin 6 names a loaded script /Scripting/ScriptN, KWin 5 /N.
        for path in (f"/Scripting/Script{number}", f"/{number}"):
            try:
                dbus.Interface(bus.get_object("org.kde.KWin", path, introspect=False), "org.kde.kwin.Script").run()
                return {}
            except dbus.exceptions.DBusException as error:
                if error.get_dbus_name() not in ("org.freedesktop.DBus.Error.UnknownObject",
                                                 "org.freedesktop.DBus.Error.UnknownMethod"):
                    raise
        raise RuntimeError(f"KWin shows no object for script {number}")

    def screenshot(request):
        service = dbus.Interface(bus.get_object("org.kde.KWin.ScreenShot2", "/org/kde/KWin/ScreenShot2", introspect=False),
                                 "org.kde.KWin.ScreenShot2")
        read, write = os.pipe()
        chunks = []
        # KWin writes the picture into the pipe from a thread of its own, after its answer.
        reader = threading.Thread(target=lambda: chunks.append(os.fdopen(read, "rb").read()))
        reader.start()
        try:
            shot = service.CaptureWorkspace({"include-cursor": False, "native-resolution": True},
                                            dbus.types.UnixFd(write), signature="a{sv}h")
        finally:
            os.close(write)
            reader.join()
        pathlib.Path(request["path"]).write_bytes(chunks[0])
        return {k: (str(v) if k == "type" else float(v) if k == "scale" else int(v)) for k, v in shot.items()}

    requests = {
        "hello": lambda request: {},
        "script": run_script,
        "unload": lambda request: {"unloaded": bool(scripting.unloadScript(request["name"], signature="s"))},
        "screenshot": screenshot,
        "reconfigure": lambda request: bus.call_blocking("org.kde.KWin", "/KWin", "org.kde.KWin", "reconfigure", "", ())
        or {},
    }
    for line in sys.stdin:
        request = json.loads(line)
        try:
            answer = requests[request["request"]](request)
        except Exception as error:  # noqa: BLE001 - every failure goes back to the test as its answer
            answer = {"error": f"{type(error).__name__}: {error}"}
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
