#!/usr/bin/env python3
"""The Debian packages, installed into a scratch root, and the server started
from there as its systemd unit would start it.

Builds the packages with cpack (the programs must be built), checks what each
holds, unpacks both into a temporary root, and runs the unpacked
orbweave-server with the unpacked settings file and a data folder under the
root, with NOTIFY_SOCKET pointing at a socket of the test's own: the server
must say READY=1 once it listens, take a new message of the day on SIGHUP
(RELOADING=1, then READY=1), and on SIGTERM say STOPPING=1 and exit with 0.
Every wait is bounded. Loopback only.

Usage: package_test.py BUILD_DIR
"""

import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

WAIT_SECONDS = 20

# What each package must hold (more is allowed).
EXPECTED = {
    "orbweave-server": [
        "./usr/bin/orbweave-server",
        "./etc/orbweave/orbweave-server.ini",
        "./lib/systemd/system/orbweave-server.service",
        "./usr/share/doc/orbweave-server/server.md",
    ],
    "orbweave": [
        "./usr/bin/orbweave",
        "./usr/bin/orbweave-ctl",
        "./usr/bin/orbweave-theme",
        "./usr/bin/orbweave-gamesim",
        "./usr/bin/orbweave-partners",
        "./usr/share/orbweave/Orbweave.txt",
        "./usr/share/orbweave/MP_UIstrings.txt",
        "./usr/share/orbweave/Orbweave.ini",
    ],
}

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAILED: " + what, flush=True)
    return condition


def run(args, **kw):
    return subprocess.run(args, capture_output=True, text=True, timeout=300, **kw)


def build_packages(build_dir, out_dir):
    r = run(["cpack", "-G", "DEB", "-B", out_dir], cwd=build_dir)
    if r.returncode != 0:
        print(r.stdout + r.stderr)
        sys.exit("cpack failed")
    found = {}
    for name in os.listdir(out_dir):
        m = re.match(r"^(orbweave(?:-server)?)_[^_]+_[^_]+\.deb$", name)
        if m:
            found[m.group(1)] = os.path.join(out_dir, name)
    for package in EXPECTED:
        if not check(package in found, f"cpack made {package}"):
            sys.exit(1)
    return found


def check_contents(debs):
    for package, deb in debs.items():
        listing = run(["dpkg-deb", "-c", deb]).stdout
        paths = {line.split()[-1] for line in listing.splitlines() if line.strip()}
        for path in EXPECTED[package]:
            check(path in paths, f"{package} holds {path}")
        print(f"{package}: " + " ".join(sorted(p for p in paths if not p.endswith("/"))), flush=True)
    conffiles = run(["dpkg-deb", "-I", debs["orbweave-server"], "conffiles"]).stdout
    check("/etc/orbweave/orbweave-server.ini" in conffiles, "the server's settings are a conffile")


def unpack(debs, root):
    for deb in debs.values():
        r = run(["dpkg-deb", "-x", deb, root])
        check(r.returncode == 0, f"dpkg-deb -x {deb}: {r.stderr}")


def unit_matches_layout(root):
    unit = open(os.path.join(root, "lib/systemd/system/orbweave-server.service")).read()
    exec_start = re.search(r"^ExecStart=(.*)$", unit, re.M).group(1).split()
    check(exec_start[0] == "/usr/bin/orbweave-server", "the unit starts the installed program")
    config = exec_start[exec_start.index("--config") + 1]
    check(os.path.exists(root + config), f"the unit's settings file {config} is in the package")
    check("Type=notify" in unit, "the unit waits for READY=1")
    check(re.search(r"^ExecReload=.*-HUP", unit, re.M) is not None, "reload sends SIGHUP")
    check("StateDirectory=orbweave-server" in unit, "the data lives in /var/lib/orbweave-server")
    return config


def set_motd(path, text):
    lines = open(path).read().splitlines()
    lines = [("motd = " + text) if re.match(r"^\s*motd\s*=", l) else l for l in lines]
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


class Notifications:
    """The service manager's side of sd_notify: a datagram socket."""

    def __init__(self, path):
        self.path = path
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(path)
        self.seen = []

    def wait_for(self, word):
        deadline = time.monotonic() + WAIT_SECONDS
        while time.monotonic() < deadline:
            for i, message in enumerate(self.seen):
                if word in message.split("\n"):
                    del self.seen[: i + 1]
                    return True
            self.sock.settimeout(max(0.05, deadline - time.monotonic()))
            try:
                self.seen.append(self.sock.recv(4096).decode())
            except socket.timeout:
                pass
        return False


def ctl(root, config, data, *command):
    r = run([root + "/usr/bin/orbweave-server", "ctl", "--config", root + config, "--data", data, *command])
    return r.stdout.strip()


def serve_from_root(root, config, scratch):
    data = os.path.join(root, "var/lib/orbweave-server")
    # systemd makes /var/lib (and the state folder) before the first start.
    os.makedirs(os.path.dirname(data), exist_ok=True)
    settings = root + config
    set_motd(settings, "Welcome from the package")
    notify = Notifications(os.path.join(scratch, "notify"))
    env = dict(os.environ, NOTIFY_SOCKET=notify.path)
    log_path = os.path.join(scratch, "server.log")
    with open(log_path, "w") as log:
        server = subprocess.Popen(
            [root + "/usr/bin/orbweave-server", "--config", settings, "--data", data, "--port", "0"],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=env)
    try:
        check(notify.wait_for("READY=1"), "READY=1 once the server listens")
        check(os.path.isdir(data), "the data folder was made")
        check(ctl(root, config, data, "motd") == "ok Welcome from the package", "the settings file's motd")

        set_motd(settings, "Read again on SIGHUP")
        server.send_signal(signal.SIGHUP)
        check(notify.wait_for("RELOADING=1"), "RELOADING=1 on SIGHUP")
        check(notify.wait_for("READY=1"), "READY=1 after the reload")
        check(ctl(root, config, data, "motd") == "ok Read again on SIGHUP", "the motd after SIGHUP")

        server.send_signal(signal.SIGTERM)
        check(notify.wait_for("STOPPING=1"), "STOPPING=1 on SIGTERM")
        try:
            check(server.wait(WAIT_SECONDS) == 0, "exit code 0 after SIGTERM")
        except subprocess.TimeoutExpired:
            check(False, "the server ends after SIGTERM")
    finally:
        if server.poll() is None:
            server.kill()
            server.wait(WAIT_SECONDS)
    log = open(log_path).read()
    check("event=reload" in log, "the reload is logged")
    if failures:
        print(log)


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    build_dir = os.path.abspath(argv[1])
    scratch = tempfile.mkdtemp(prefix="ow_package_")
    try:
        debs = build_packages(build_dir, os.path.join(scratch, "packages"))
        check_contents(debs)
        root = os.path.join(scratch, "root")
        unpack(debs, root)
        config = unit_matches_layout(root)
        serve_from_root(root, config, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    print("packages: both built, unpacked and served")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
