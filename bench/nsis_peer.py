"""The NSIS peer rows: the Windows install road against an NSIS installer
that stores the same payload, copies it to the roaming folder and runs it,
all under one wine prefix, side by side in one run.

The NSIS installers are built here from a generated script with Debian's
makensis (64-bit stub, no compression), once with its CRC check of the whole
installer at start and once without it. Every timed run must leave the
record that the fake installer writes, from the staged copy of the right
size, so that no row can time an installer that did not run."""
import json
import os
import shutil
import statistics
import struct
import subprocess

from benchlib import MiB, Cmd, WinePrefix, log, measure, random_file, ratio, remove, sh, size_tag, zpath

NSIS_STAGED = "setup-nsis.exe"  # the name the NSIS installers copy the payload to
NSIS_SCRIPT = r"""; Written by bench/run: the NSIS peer of the Windows install road.
Target amd64-unicode
Name "bench"
OutFile "{out}"
SetCompress off
CRCCheck {crc}
RequestExecutionLevel user
SilentInstall silent
Section
  SetOutPath "$APPDATA"
  File "/oname={staged}" "{payload}"
  ExecWait '"$APPDATA\{staged}"' $0
  IntCmp $0 0 +2
    Abort
SectionEnd
"""


def nsis_text(path):
    """`path` as a literal in an NSIS script: "$" starts a variable there."""
    if '"' in path or "'" in path or "`" in path:
        raise RuntimeError("no quotes allowed in the bench's paths: %s" % path)
    return path.replace("$", "$$")


def is_pe64(path):
    """Whether `path` is a PE image for x86-64 (machine 0x8664)."""
    with open(path, "rb") as f:
        head = f.read(4096)
    if head[:2] != b"MZ" or len(head) < 64:
        return False
    at = struct.unpack_from("<I", head, 0x3C)[0]
    return head[at:at + 4] == b"PE\0\0" and struct.unpack_from("<H", head, at + 4)[0] == 0x8664


def build_nsis(folder, payload, crc, out):
    """An NSIS installer `out` of `payload`, with or without its CRC check."""
    script = os.path.join(folder, os.path.basename(out) + ".nsi")
    with open(script, "w") as f:
        f.write(NSIS_SCRIPT.format(out=nsis_text(out), crc="on" if crc else "off", staged=NSIS_STAGED,
                                   payload=nsis_text(payload)))
    sh(["makensis", "-V2", script], cwd=folder, stdout=subprocess.DEVNULL)
    if not is_pe64(out) or os.path.getsize(out) < os.path.getsize(payload):
        raise RuntimeError("makensis did not write a 64-bit installer holding the payload: %s" % out)


def pack_ours(wine, win_launcher, payload, out, checksum):
    """Our package of `payload`, packed by TarvexSetup.exe itself under wine."""
    sh(["wine", win_launcher, "/COMPRESS"] + (["/CHECKSUM"] if checksum else []) +
       ["/SOURCE_FILE", zpath(payload), "/TARGET_FILE", zpath(out)], env=wine.env,
       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def digest_state(tarvex, package):
    """What `tarvex inspect` says of the package's digest ("none", ...)."""
    text = subprocess.run([tarvex, "inspect", "--json", package], capture_output=True, text=True,
                          check=True).stdout
    info = json.loads(text)
    if not info["sound"]:
        raise RuntimeError("%s is not sound: %s" % (package, info["problem"]))
    return info["digest"]


class InstallerRan:
    """The check after a timed run: the fake installer wrote its record,
    finished, and was started from the staged copy, which holds the whole
    payload."""

    def __init__(self, record, staged, size):
        self.record, self.staged, self.size = record, staged, size

    def __call__(self):
        if not os.path.exists(self.record):
            raise RuntimeError("the installer did not run (no record): %s" % self.staged)
        text = open(self.record, encoding="utf-8", errors="replace").read()
        exe = next((line[4:-1] for line in text.splitlines() if line.startswith("exe[")), "")
        if "finished" not in text.splitlines() or not exe.lower().endswith(
                "\\appdata\\roaming\\" + os.path.basename(self.staged).lower()):
            raise RuntimeError("the installer's record does not show a finished run of %s:\n%s" %
                               (self.staged, text))
        if os.path.getsize(self.staged) != self.size:
            raise RuntimeError("%s holds %d bytes, not %d" % (self.staged, os.path.getsize(self.staged),
                                                            self.size))


def nsis_rows(table, notes, scratch, env, win_launcher, fake_installer, tarvex, size, runs):
    if not shutil.which("makensis"):
        log("makensis (Debian package nsis) is not installed: no NSIS row")
        return
    log("NSIS peer under wine, %s, %d runs" % (size_tag(size), runs))
    root = os.path.join(scratch, "nsis")
    os.makedirs(root)
    with open(fake_installer, "rb") as f:
        head = f.read()
    record = os.path.join(root, "record.txt")
    with WinePrefix(os.path.join(root, "wine"), env) as wine:
        wine.env["TARVEX_FAKE_RECORD"] = zpath(record)
        ours_staged = os.path.join(wine.roaming, "Tarvex.exe")
        nsis_staged = os.path.join(wine.roaming, NSIS_STAGED)

        def clear():
            for folder in (wine.roaming, wine.local):
                for name in os.listdir(folder):
                    if name.startswith("Tarvex") or name == NSIS_STAGED:
                        remove(os.path.join(folder, name))
            remove(record)

        cmds = {}
        # A 1 MiB set beside the big one tells the fixed costs (wine's start,
        # the installer's start) from those that grow with the payload.
        for tag, nbytes in (("big", size), ("small", MiB)):
            payload = os.path.join(root, "setup-%s.exe" % tag)
            random_file(payload, nbytes, head=head, mode=0o755)
            kinds = {"ours": ours_staged, "ours-checksum": ours_staged, "nsis-crc": nsis_staged,
                     "nsis-nocrc": nsis_staged}
            for kind, staged in kinds.items():
                package = os.path.join(root, "%s-%s.exe" % (kind, tag))
                if kind.startswith("ours"):
                    pack_ours(wine, win_launcher, payload, package, kind == "ours-checksum")
                    want = "none" if kind == "ours" else "verified"
                    if digest_state(tarvex, package) != want:
                        raise RuntimeError("%s: digest is not %s" % (package, want))
                else:
                    build_nsis(root, payload, kind == "nsis-crc", package)
                cmds["%s-%s" % (kind, tag)] = Cmd(["wine", package], wine.env, setup=clear,
                                                  check=InstallerRan(record, staged, nbytes), inputs=[package])
            remove(payload)
        res = measure(cmds, runs)
        clear()

    med = statistics.median
    sizes = size_tag(size)
    peers = (("nsis-crc", "NSIS, CRCCheck on"), ("nsis-nocrc", "NSIS, CRCCheck off"))
    for ours, label in (("ours", "install %s under wine" % sizes),
                        ("ours-checksum", "install %s under wine, /CHECKSUM" % sizes)):
        for peer, peer_label in peers:
            a, b = res[ours + "-big"][0], res[peer + "-big"][0]
            table.add(label, med(a), peer_label, med(b), ratio(a, b))

    def extra(kind):
        return med(res[kind + "-big"][0]) - med(res[kind + "-small"][0])
    notes.append("NSIS peer under wine: with a 1 MiB payload, ours installs in %.3f s (%.3f s with "
                 "/CHECKSUM), NSIS in %.3f s with its CRC check and %.3f s without. The extra %d MiB cost "
                 "ours %.3f s (%.3f s with /CHECKSUM) and NSIS %.3f s (CRC on) and %.3f s (CRC off)." % (
                     med(res["ours-small"][0]), med(res["ours-checksum-small"][0]),
                     med(res["nsis-crc-small"][0]), med(res["nsis-nocrc-small"][0]), size // MiB - 1,
                     extra("ours"), extra("ours-checksum"), extra("nsis-crc"), extra("nsis-nocrc")))
    remove(root)
