"""The desktop end-to-end test: the one scenario (scenario.py) on one desktop (backends/NAME.py).

    run.py BACKEND OUTDIR --prefix PREFIX [--virtual-pointer PATH] [--wm xfwm4|mutter]

PREFIX is an install of the build (the install tests' staging prefix); the game is started as the menu
starts it, by its menu entry's command, in the environment the desktop's session gives it (QT_QPA_PLATFORM
never set). OUTDIR gets desktop-report.json and, after a failure, pictures of the screen and of the game's
window. Exit status 0 (passed), 1 (failed, with a FAIL line), 77 (skipped, with one SKIP line).

The compositor and the game run as an ordinary user. As root the test runs itself again in a user namespace
of its own, as user 1000 there, which changes nothing on the machine; where no user namespace can be made (a
chroot) and a user orbenza-e2e exists, the compositor and the game run as that user, each session in a
fresh folder of its own. ORBENZA_DESKTOP_USER=NAME (as root) names another user for that instead.
"""

import argparse
import importlib
import os
import pathlib
import pwd
import shlex
import shutil
import subprocess
import sys
import tempfile
import traceback

# The source tree stays as it is (it may be read-only, as in the Debian 13 leg): no compiled modules.
sys.dont_write_bytecode = True
here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here))

from backend import Failure, Skip  # noqa: E402

APP_ID = "io.github.orbenza.Orbenza"
SESSION_USER = "orbenza-e2e"
# What the game takes from the test's own environment; the rest is the session's.
KEPT = ("PATH", "LANG", "LANGUAGE", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


def skip(reason):
    print(f"SKIP: {reason}", flush=True)
    sys.exit(77)


def user_namespace_works():
    try:
        return subprocess.run(["unshare", "--user", "--map-user=1000", "--map-group=1000", "true"],
                              capture_output=True).returncode == 0
    except OSError:
        return False


def session_user():
    """None to run everything as this process; else the user the compositor and the game run as. As root
    this may not return, but run the test again in a user namespace."""
    if os.geteuid() != 0:
        return None
    forced = os.environ.get("ORBENZA_DESKTOP_USER")
    if not forced and user_namespace_works():
        # Inside, the caller's root is user 1000: its files are that user's, and the compositor runs.
        os.execvp("unshare", ["unshare", "--user", "--map-user=1000", "--map-group=1000",
                              sys.executable, *sys.argv])
    name = forced or SESSION_USER
    try:
        pwd.getpwnam(name)
    except KeyError:
        skip("the compositor does not run as root, no user namespace can be made here to run it as another user "
             f"(they are switched off, or this runs in a chroot), and there is no user {name}")
    return name


def unescape(value):
    """A desktop entry's string value with its \\s, \\n, \\t, \\r and \\\\ escapes undone."""
    out, k = [], 0
    while k < len(value):
        c = value[k]
        if c == "\\" and k + 1 < len(value):
            k += 1
            c = {"s": " ", "n": "\n", "t": "\t", "r": "\r"}.get(value[k], value[k])
        out.append(c)
        k += 1
    return "".join(out)


def menu_command(prefix):
    """The command the menu runs for the installed entry."""
    entry = prefix / "share" / "applications" / f"{APP_ID}.desktop"
    group = None
    for line in entry.read_text().splitlines():
        if line.startswith("["):
            group = line
        elif group == "[Desktop Entry]" and line.startswith("Exec="):
            value = unescape(line[len("Exec="):])
            if "%" in value.replace("%%", ""):
                raise Failure(f"unexpected field code in {line}")
            return [arg.replace("%%", "%") for arg in shlex.split(value)]
    raise Failure(f"{entry} has no Exec key")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("backend")
    parser.add_argument("outdir", type=pathlib.Path)
    parser.add_argument("--prefix", type=pathlib.Path, required=True)
    # The backends' own: sway's pointer client, the X11 window manager.
    parser.add_argument("--virtual-pointer", default=None)
    parser.add_argument("--wm", default=None)
    options = parser.parse_args()
    options.outdir = options.outdir.resolve()
    options.prefix = options.prefix.resolve()
    try:
        import PIL  # noqa: F401
    except ImportError:
        skip(f"python3-pil is not installed (for {sys.executable})")
    options.user = session_user()

    module = importlib.import_module(f"backends.{options.backend}")
    backend = module.make(options)
    work = pathlib.Path(tempfile.mkdtemp(prefix="orbenza-desktop-"))
    # The session's user reads the copy of the installation and the backend's files here.
    work.chmod(0o755)
    scenario = None
    try:
        # A copy of the installation, which the launcher allows (its paths are relative to itself), that the
        # session's user can read wherever the build is; the menu entry's command then names the copy.
        prefix = work / "prefix"
        shutil.copytree(options.prefix, prefix, symlinks=True)
        launcher = [arg.replace(str(options.prefix), str(prefix), 1) for arg in menu_command(prefix)]
        backend.start(work)
        env = {k: v for k, v in os.environ.items() if k in KEPT or k.startswith("LC_")}
        env.update(backend.session_env())
        from scenario import Scenario

        scenario = Scenario(backend, launcher, env, work, options.outdir, prefix / "share/games/orbenza/icons")
        scenario.run()
        return 0
    except Skip as reason:
        skip(reason)
    except (Failure, Exception) as failure:
        if isinstance(failure, Failure):
            print(f"FAIL: {failure}", flush=True)
        else:
            print(f"FAIL: {traceback.format_exc()}", flush=True)
        failure_pictures(backend, scenario, options.outdir)
        for log in [work / "app.err", *sorted(work.glob("*.log"))]:
            if log.is_file() and log.stat().st_size:
                print(f"--- {log.name}")
                print("\n".join(log.read_text(errors="replace").splitlines()[-40:]))
        return 1
    finally:
        if scenario is not None:
            scenario.stop_game()
            scenario.write_report()
        backend.stop()
        shutil.rmtree(work, ignore_errors=True)


def failure_pictures(backend, scenario, outdir):
    outdir.mkdir(parents=True, exist_ok=True)
    try:
        backend.screenshot().save(outdir / f"e2e-{backend.name}-screen.png")
        print(f"the screen as it was: {outdir}/e2e-{backend.name}-screen.png")
        if scenario is not None and scenario.main is not None:
            backend.window_picture(scenario.main).save(outdir / f"e2e-{backend.name}-failure.png")
            print(f"the window as it was: {outdir}/e2e-{backend.name}-failure.png")
    except Exception as error:  # the compositor may be gone
        print(f"no picture of the screen: {error}")


if __name__ == "__main__":
    sys.exit(main())
