#!/usr/bin/env python3
"""The setup program and the zip of the Windows build, under Wine.

    test_installer.py BUILD_WIN

Each test installs silently, as an administrator's tool would, into a Wine
prefix of its own (BUILD_WIN/wineprefix-setup, made anew for the run), and
uninstalls with the command the system's list of programs holds. The
viewer is started from its Start-menu entry in a private X server.
"""
import glob
import os
import shutil
import subprocess
import sys
import unittest
import zipfile

import test_viewer as e2e

BUILD = None
PREFIX = None
ENV = None
SETUP = None

INSTALL_DIR = "C:\\Program Files\\Oru-load"
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Oru-load"
ENVIRONMENT_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"
PROGRAMS = ["oru-convert.exe", "oru-load.exe"]


def unix_path(windows):
    """C:\\x\\y of the prefix as a path here."""
    assert windows[:3].upper() == "C:\\", windows
    return os.path.join(PREFIX, "drive_c", *windows[3:].split("\\"))


def wine(*args, settle=False, timeout=120):
    """Runs a Windows program; with settle, then waits until every process
    of the prefix has ended (an uninstaller goes on in a copy of itself)."""
    done = subprocess.run(["wine"] + list(args), env=ENV, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=timeout)
    if settle:
        subprocess.run(["wineserver", "-w"], env=ENV, timeout=timeout)
    return done


def reg_values(key):
    """The values of a registry key as {name: (type, data)}, the names in
    lower case as the registry compares them, or None when the key is not
    there."""
    done = wine("reg", "query", key)
    if done.returncode != 0:
        return None
    values = {}
    for line in done.stdout.decode("utf-8", "replace").splitlines():
        parts = line.strip().split("    ")
        if len(parts) == 3 and parts[1].startswith("REG_"):
            values[parts[0].lower()] = (parts[1], parts[2])
        elif len(parts) == 2 and parts[1].startswith("REG_"):
            values[parts[0].lower()] = (parts[1], "")
    return values


def system_path():
    return reg_values(ENVIRONMENT_KEY)["path"]


def files_of_the_prefix():
    """Every file and folder of drive C:, but the temporary folders, where
    Wine and the uninstaller's running copy leave their own."""
    found = set()
    top = os.path.join(PREFIX, "drive_c")
    for folder, folders, files in os.walk(top):
        if os.path.basename(folder).lower() == "temp":
            folders[:] = []
            continue
        relative = os.path.relpath(folder, top)
        for name in folders + files:
            found.add(os.path.join(relative, name))
    return found


def setUpModule():
    global PREFIX, ENV, SETUP
    setups = glob.glob(os.path.join(BUILD, "oru-load-*-setup.exe"))
    if len(setups) != 1:
        raise RuntimeError("no single setup program in %s (is makensis installed?)" % BUILD)
    SETUP = setups[0]
    PREFIX = os.path.join(BUILD, "wineprefix-setup")
    ENV = dict(os.environ)
    ENV.pop("DISPLAY", None)
    # No Mono or Gecko to ask for, and no desktop entries of the host written
    # for the shortcuts Wine sees being made.
    ENV.update({"WINEPREFIX": PREFIX, "WINEARCH": "win32", "WINEDEBUG": "-all",
                "WINEDLLOVERRIDES": "mscoree,mshtml=;winemenubuilder.exe=d"})
    if os.path.isdir(PREFIX):
        subprocess.run(["wineserver", "-k"], env=ENV, capture_output=True, timeout=60)
        shutil.rmtree(PREFIX)
    subprocess.run(["wineboot", "-i"], env=ENV, stdin=subprocess.DEVNULL,
                   capture_output=True, timeout=300, check=True)
    subprocess.run(["wineserver", "-w"], env=ENV, timeout=300)


def tearDownModule():
    if ENV is not None:
        subprocess.run(["wineserver", "-k"], env=ENV, capture_output=True, timeout=60)


class TestInstaller(unittest.TestCase):

    def setUp(self):
        self.files_before = files_of_the_prefix()
        self.path_before = system_path()

    def install(self, *options):
        done = wine(SETUP, "/S", *options, settle=True)
        self.assertEqual(done.returncode, 0, done.stderr)

    def uninstall(self):
        """Runs what the list of programs holds for a silent uninstall."""
        entry = reg_values(UNINSTALL_KEY)
        self.assertIsNotNone(entry, "no uninstall entry")
        command = entry["quietuninstallstring"][1]
        self.assertEqual(command, '"%s\\uninstall.exe" /S' % INSTALL_DIR)
        done = wine(command[1:command.index('"', 1)], "/S", settle=True)
        self.assertEqual(done.returncode, 0, done.stderr)

    def assert_all_gone(self):
        self.assertIsNone(reg_values(UNINSTALL_KEY))
        self.assertEqual(system_path(), self.path_before)
        self.assertEqual(sorted(files_of_the_prefix() - self.files_before), [])

    def test_silent_install_places_files_entry_and_shortcut_and_uninstall_removes_them(self):
        self.install()
        folder = unix_path(INSTALL_DIR)
        self.assertEqual(sorted(os.listdir(folder)), PROGRAMS + ["uninstall.exe"])
        for name in PROGRAMS:
            with open(os.path.join(folder, name), "rb") as got, \
                    open(os.path.join(BUILD, name), "rb") as built:
                self.assertTrue(got.read() == built.read(), name)
        shortcut = unix_path("C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Oru-load.lnk")
        self.assertTrue(os.path.isfile(shortcut))
        entry = reg_values(UNINSTALL_KEY)
        self.assertEqual(entry["displayname"], ("REG_SZ", "Oru-load"))
        self.assertEqual(entry["uninstallstring"], ("REG_SZ", '"%s\\uninstall.exe"' % INSTALL_DIR))
        self.assertEqual(entry["displayicon"], ("REG_SZ", INSTALL_DIR + "\\oru-load.exe,0"))
        self.assertEqual(entry["installlocation"], ("REG_SZ", INSTALL_DIR))
        # Without /PATH the silent install leaves PATH alone.
        self.assertEqual(system_path(), self.path_before)
        self.uninstall()
        self.assert_all_gone()

    def test_path_option_adds_the_folder_once_and_uninstall_takes_only_it_away(self):
        kind, before = self.path_before
        self.install("/PATH")
        self.install("/PATH")
        self.assertEqual(system_path(), ("REG_EXPAND_SZ", before + ";" + INSTALL_DIR))
        # A new command prompt finds the converter by its name.
        done = wine("cmd", "/c", "oru-convert", "--help")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn(b"usage: oru-convert", done.stdout)
        self.uninstall()
        self.assert_all_gone()
        self.assertEqual(kind, "REG_EXPAND_SZ")

    def test_the_viewer_starts_from_its_start_menu_entry(self):
        self.install()
        display = e2e.start_x()
        try:
            e2e.ENV = dict(ENV, DISPLAY=display)
            started = subprocess.Popen(
                ["wine", "start", "/wait",
                 "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Oru-load.lnk"],
                env=e2e.ENV, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL)
            try:
                window = e2e.wait_for("the viewer's window", lambda: e2e.window_named("Oru-load"))
                e2e.xdotool("windowfocus", "--sync", window)
                e2e.xdotool("key", "alt+F4")
                self.assertEqual(started.wait(timeout=30), 0)
            finally:
                if started.poll() is None:
                    started.kill()
                    started.wait(timeout=30)
        finally:
            e2e.XVFB.terminate()
            e2e.XVFB.wait(timeout=10)
            e2e.XVFB = None
        subprocess.run(["wineserver", "-w"], env=ENV, timeout=60)
        self.uninstall()
        self.assert_all_gone()

    def test_the_zip_holds_the_two_programs_in_one_folder(self):
        zips = glob.glob(os.path.join(BUILD, "oru-load-*-win32.zip"))
        self.assertEqual(len(zips), 1)
        with zipfile.ZipFile(zips[0]) as archive:
            names = sorted(n for n in archive.namelist() if not n.endswith("/"))
            self.assertEqual(names, ["Oru-load/" + name for name in PROGRAMS])
            for name in PROGRAMS:
                with open(os.path.join(BUILD, name), "rb") as built:
                    self.assertTrue(archive.read("Oru-load/" + name) == built.read(), name)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BUILD = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:])
