"""The progress window's cost: the Windows install road of one package under
wine on a virtual display with a window manager (the window appears once
staging has run a second), in turns, in one run, against
- the same package in a prefix with no display (the window cannot be made;
  this also leaves out what a display costs wine at every start), and
- with `before_stub` (a TarvexSetup.exe built before the window existed),
  the same payload packed with that stub, on the same display: the window's
  own cost."""
import os
import shutil
import statistics
import subprocess
import time

from benchlib import Cmd, WinePrefix, log, measure, random_file, ratio, remove, sh, size_tag, zpath


class VirtualDisplay:
    """Xvfb on a free display, with openbox as its window manager. Use it
    with `with`: both end on the way out."""

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                                        "-nolisten", "tcp"], pass_fds=(write_end,),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            self.name = ":" + numbers.readline().strip()
        env = dict(os.environ, DISPLAY=self.name)
        self.manager = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            check = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=env,
                                   capture_output=True, text=True)
            if "window id" in check.stdout:
                return self
            time.sleep(0.1)
        raise RuntimeError("openbox did not start on %s" % self.name)

    def __exit__(self, *_):
        for process in (self.manager, self.server):
            process.terminate()
            process.wait()


def window_rows(table, notes, scratch, env, win_launcher, fake_installer, tarvex, size, runs, before_stub=None):
    missing = [t for t in ("Xvfb", "openbox", "xprop") if not shutil.which(t)]
    if missing:
        log("%s not installed: no progress window row" % ", ".join(missing))
        return
    tag = size_tag(size)
    log("progress window, %s under wine, %d runs" % (tag, runs))
    with open(fake_installer, "rb") as f:
        head = f.read()
    payload = os.path.join(scratch, "window-setup.exe")
    pkg = os.path.join(scratch, "window-package.exe")
    before_pkg = os.path.join(scratch, "window-package-before.exe")
    random_file(payload, size, head=head, mode=0o755)
    sh([tarvex, "pack", "--stub", win_launcher, payload, pkg], stdout=subprocess.DEVNULL)
    if before_stub:
        sh([tarvex, "pack", "--stub", before_stub, payload, before_pkg], stdout=subprocess.DEVNULL)
    remove(payload)
    record = os.path.join(scratch, "window-record.txt")

    with VirtualDisplay() as display, \
            WinePrefix(os.path.join(scratch, "wine-shown"), dict(env, DISPLAY=display.name)) as shown, \
            WinePrefix(os.path.join(scratch, "wine-none"), {k: v for k, v in env.items() if k != "DISPLAY"}) as none:
        # A program that keeps a window open keeps wine's desktop up: the
        # first window of a prefix otherwise has wine start it, for seconds.
        keeper = subprocess.Popen(["wine", "notepad"], env=shown.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            cmds = {}
            runs_of = [("shown", shown, pkg), ("none", none, pkg)]
            if before_stub:
                runs_of.append(("before", shown, before_pkg))
            for name, wine, package in runs_of:
                wine.env["TARVEX_FAKE_RECORD"] = zpath(record)

                def clear(wine=wine):
                    for folder in (wine.roaming, wine.local, wine.documents):
                        for entry in os.listdir(folder) if os.path.isdir(folder) else []:
                            if entry.startswith("Tarvex"):
                                remove(os.path.join(folder, entry))
                    remove(record)

                def installer_ran():
                    if not os.path.exists(record):
                        raise RuntimeError("the fake installer did not run")

                cmds[name] = Cmd(["wine", package], wine.env, setup=clear, check=installer_ran, inputs=[package])
            for cmd in cmds.values():  # once each, untimed: the prefixes' first runs
                measure({"first": cmd}, 1)
            res = measure(cmds, runs)
        finally:
            keeper.terminate()
            keeper.wait()
    remove(pkg, before_pkg, record)
    shown_times = res["shown"][0]
    if before_stub:
        r = ratio(shown_times, res["before"][0])
        table.add("install %s under wine, progress window shown" % tag, statistics.median(shown_times),
                  "launcher before the window, same display", statistics.median(res["before"][0]), r,
                  "<= 1.02", r <= 1.02, res["shown"][1])
    r = ratio(shown_times, res["none"][0])
    table.add("install %s under wine, progress window shown" % tag, statistics.median(shown_times),
              "no display, no window", statistics.median(res["none"][0]), r,
              None if before_stub else "<= 1.02", None if before_stub else r <= 1.02, res["shown"][1])
