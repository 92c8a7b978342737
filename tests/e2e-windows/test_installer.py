#!/usr/bin/env python3
"""The setup program and the zip of the Windows build, under Wine.

    test_installer.py BUILD_WIN

Each test installs silently, as an administrator's tool would, into a Wine
prefix of its own (BUILD_WIN/wineprefix-setup, made anew for the run), and
uninstalls with the command the system's list of programs holds. The
viewer is started from its Start-menu entry in a private X server, and
from the installed folder to hold up a setup and an uninstaller. The
version information of the setup and of its uninstaller is read through the
system's own calls by the Windows unit tests' test_win_resources.exe.
"""
import contextlib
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
OTHER_DIR = "C:\\Tools\\Oru-load"
CLASSES = "HKLM\\Software\\Classes"
APP_PATHS_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\oru-load.exe"
# Every key "Open with" and App Paths add, whole; .bin itself is shared.
OWN_KEYS = [CLASSES + "\\Applications\\oru-load.exe", CLASSES + "\\OruLoad.BIN", APP_PATHS_KEY]
SESSION_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager"
EXIT_VIEWER_RUNS = 2
EXIT_REBOOT = 3010 & 0xFF  # what a Unix parent sees of it
CACHE = {}
UNINSTALL_KEY = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Oru-load"
ENVIRONMENT_KEY = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"
PROGRAMS = ["oru-convert.exe", "oru-load.exe"]


def unix_path(windows):
    """C:\\x\\y of the prefix as a path here."""
    assert windows[:3].upper() == "C:\\", windows
    return os.path.join(PREFIX, "drive_c", *windows[3:].split("\\"))


def wine(*args, settle=False, timeout=120, capture=True):
    """Runs a Windows program; with settle, then waits until every process
    of the prefix has ended (an uninstaller goes on in a copy of itself).
    Without capture its output goes nowhere (a service it starts would hold
    the pipes open)."""
    output = {"capture_output": True} if capture else {"stdout": subprocess.DEVNULL,
                                                        "stderr": subprocess.DEVNULL}
    done = subprocess.run(["wine"] + list(args), env=ENV, stdin=subprocess.DEVNULL,
                          timeout=timeout, **output)
    if settle:
        subprocess.run(["wineserver", "-w"], env=ENV, timeout=timeout)
    return done


def reg_values(key):
    """The values of a registry key as {name: (type, data)}, the names in
    lower case as the registry compares them, or None when the key is not
    there."""
    # Into a pipe reg writes in the console's code page, 932 in Japanese.
    done = subprocess.run(["wine", "reg", "query", key], stdin=subprocess.DEVNULL,
                          env=dict(ENV, LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8"),
                          capture_output=True, timeout=120)
    if done.returncode != 0:
        return None
    values = {}
    for line in done.stdout.decode("cp932", "replace").splitlines():
        parts = line.strip().split("    ")
        if len(parts) == 3 and parts[1].startswith("REG_"):
            values[parts[0].lower()] = (parts[1], parts[2])
        elif len(parts) == 2 and parts[1].startswith("REG_"):
            values[parts[0].lower()] = (parts[1], "")
    return values


def reg_default(key):
    """The default value of a key (reg names it in the locale's words, in
    brackets), or None."""
    values = reg_values(key)
    if values is None:
        return None
    named = [data for name, (kind, data) in values.items() if name.startswith("(")]
    return named[0] if named else None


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


def windows_process_runs(name="oru-convert.exe"):
    """Whether a Windows program of that name runs (Wine's processes are
    processes here, under the program's Windows path)."""
    for pid in os.listdir("/proc"):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if name.encode() in f.read().lower():
                    return True
        except OSError:
            pass
    return False


def program_bytes(folder):
    """The files of an installed folder, each with its bytes."""
    found = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            found[name] = f.read()
    return found


@contextlib.contextmanager
def viewer_on_screen(command):
    """The viewer started by command in a private X server, for the body of
    a with statement, which gets its window; then closed with Alt+F4, and
    its exit code must be 0."""
    display = e2e.start_x()
    try:
        e2e.ENV = dict(ENV, DISPLAY=display)
        started = subprocess.Popen(command, env=e2e.ENV, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            window = e2e.wait_for("the viewer's window", lambda: e2e.window_named("Oru-load"))
            yield window
            e2e.xdotool("windowfocus", "--sync", window)
            e2e.xdotool("key", "alt+F4")
            code = started.wait(timeout=30)
            if code != 0:
                raise AssertionError("the viewer ended with %d" % code)
        finally:
            if started.poll() is None:
                started.kill()
                started.wait(timeout=30)
    finally:
        e2e.XVFB.terminate()
        e2e.XVFB.wait(timeout=10)
        e2e.XVFB = None
    subprocess.run(["wineserver", "-w"], env=ENV, timeout=60)


def setUpModule():
    global PREFIX, ENV, SETUP
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if ":" in key and not line.startswith(("#", "//")):
                CACHE[key.split(":")[0]] = value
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

    def tearDown(self):
        # A failed test leaves nothing behind for the next one.
        subprocess.run(["wineserver", "-k"], env=ENV, capture_output=True, timeout=60)
        if "pendingfilerenameoperations" in (reg_values(SESSION_KEY) or {}):
            subprocess.run(["wineboot", "-r"], env=ENV, stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=300)
            subprocess.run(["wineserver", "-w"], env=ENV, timeout=300)
        entry = reg_values(UNINSTALL_KEY)
        if entry is not None:
            command = entry["quietuninstallstring"][1]
            wine(command[1:command.index('"', 1)], "/S", settle=True)
        for folder in [INSTALL_DIR, "C:\\Tools"]:
            shutil.rmtree(unix_path(folder), ignore_errors=True)

    def install(self, *options):
        done = wine(SETUP, "/S", *options, settle=True)
        self.assertEqual(done.returncode, 0, done.stderr)

    def uninstall(self, folder=INSTALL_DIR):
        """Runs what the list of programs holds for a silent uninstall."""
        entry = reg_values(UNINSTALL_KEY)
        self.assertIsNotNone(entry, "no uninstall entry")
        command = entry["quietuninstallstring"][1]
        self.assertEqual(command, '"%s\\uninstall.exe" /S' % folder)
        done = wine(command[1:command.index('"', 1)], "/S", settle=True)
        self.assertEqual(done.returncode, 0, done.stderr)

    def assert_all_gone(self):
        self.assertIsNone(reg_values(UNINSTALL_KEY))
        self.assertEqual(system_path(), self.path_before)
        self.assertEqual(sorted(files_of_the_prefix() - self.files_before), [])
        for key in OWN_KEYS:
            self.assertIsNone(reg_values(key), key)
        self.assertIsNone(reg_values(CLASSES + "\\.bin\\OpenWithProgids"))

    def assert_open_with(self, folder):
        """The entries of "Open with" and App Paths for the viewer in folder,
        .bin's default program left alone."""
        viewer = folder + "\\oru-load.exe"
        command = '"%s" "%%1"' % viewer
        application = CLASSES + "\\Applications\\oru-load.exe"
        self.assertEqual(reg_values(application)["friendlyappname"], ("REG_SZ", "Oru-load"))
        self.assertIn(".bin", reg_values(application + "\\SupportedTypes"))
        self.assertEqual(reg_default(application + "\\shell\\open\\command"), command)
        self.assertEqual(reg_default(application + "\\DefaultIcon"), viewer + ",0")
        progid = CLASSES + "\\OruLoad.BIN"
        self.assertIn(reg_default(progid), ["BIN picture", "BIN 画像"])
        self.assertEqual(reg_values(progid)["friendlytypename"][1], reg_default(progid))
        self.assertEqual(reg_default(progid + "\\shell\\open\\command"), command)
        self.assertEqual(reg_default(progid + "\\DefaultIcon"), viewer + ",0")
        self.assertEqual(reg_values(CLASSES + "\\.bin\\OpenWithProgids")["oruload.bin"][0],
                         "REG_NONE")
        self.assertIsNone(reg_default(CLASSES + "\\.bin"))
        self.assertEqual(reg_default(APP_PATHS_KEY), viewer)
        self.assertEqual(reg_values(APP_PATHS_KEY)["path"], ("REG_SZ", folder))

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
        self.assertEqual(entry["displayversion"], ("REG_SZ", CACHE["CMAKE_PROJECT_VERSION"]))
        self.assertEqual(entry["publisher"], ("REG_SZ", CACHE["ORU_PUBLISHER"]))
        self.assertEqual(entry["urlinfoabout"], ("REG_SZ", CACHE["ORU_HOMEPAGE"]))
        self.assertEqual(entry["helplink"], ("REG_SZ", CACHE["ORU_HOMEPAGE"]))
        kind, size = entry["estimatedsize"]
        self.assertEqual(kind, "REG_DWORD")
        on_disk = sum(len(data) for data in program_bytes(folder).values())
        self.assertAlmostEqual(int(size, 0), on_disk // 1024, delta=8)
        self.assert_open_with(INSTALL_DIR)
        # Without /PATH the silent install leaves PATH alone.
        self.assertEqual(system_path(), self.path_before)

        # The setup and the uninstaller carry the project's version.
        tests = os.path.join(BUILD, "tests", "wine", "test_win_resources.exe")
        uninstaller = "Z:" + os.path.join(folder, "uninstall.exe").replace("/", "\\")
        done = subprocess.run(
            ["wine", tests, "--gtest_filter=Version.SetupAndUninstallerCarryTheProjectsVersion"],
            env=dict(ENV, ORU_LOAD=os.path.join(BUILD, "oru-load.exe"),
                     ORU_SETUP_FILES="Z:" + SETUP.replace("/", "\\") + ";" + uninstaller),
            stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.assertEqual(done.returncode, 0, done.stdout.decode("utf-8", "replace"))
        self.assertIn(b"[  PASSED  ] 1 test", done.stdout)

        self.uninstall()
        self.assert_all_gone()

    def test_a_second_setup_without_a_folder_goes_to_the_first_ones(self):
        self.install("/D=" + OTHER_DIR)
        self.install()
        self.assertFalse(os.path.exists(unix_path(INSTALL_DIR)))
        folder = unix_path(OTHER_DIR)
        self.assertEqual(sorted(os.listdir(folder)), PROGRAMS + ["uninstall.exe"])
        self.assertEqual(reg_values(UNINSTALL_KEY)["installlocation"], ("REG_SZ", OTHER_DIR))
        self.assert_open_with(OTHER_DIR)
        self.uninstall(OTHER_DIR)
        # The folder above it was made by the setup and stays, empty.
        self.assertEqual(os.listdir(unix_path("C:\\Tools")), [])
        os.rmdir(unix_path("C:\\Tools"))
        self.assert_all_gone()

    def test_a_running_viewer_stops_silent_setup_and_uninstall_before_any_change(self):
        # A folder without blanks: the uninstaller sees _?= only unquoted.
        self.install("/D=" + OTHER_DIR)
        folder = unix_path(OTHER_DIR)
        # As if an older version were installed: the setup would replace it.
        with open(os.path.join(folder, "oru-convert.exe"), "ab") as f:
            f.write(b"older")
        before, entry = program_bytes(folder), reg_values(UNINSTALL_KEY)
        with viewer_on_screen(["wine", OTHER_DIR + "\\oru-load.exe"]):
            done = wine(SETUP, "/S")
            self.assertEqual(done.returncode, EXIT_VIEWER_RUNS)
            self.assertTrue(program_bytes(folder) == before)
            self.assertEqual(reg_values(UNINSTALL_KEY), entry)
            # Run in place (_?=), the uninstaller's exit code is its own.
            done = wine(OTHER_DIR + "\\uninstall.exe", "/S", "_?=" + OTHER_DIR)
            self.assertEqual(done.returncode, EXIT_VIEWER_RUNS)
            self.assertTrue(program_bytes(folder) == before)
            self.assertEqual(reg_values(UNINSTALL_KEY), entry)
        # Once it is closed, the upgrade goes through.
        self.install()
        with open(os.path.join(BUILD, "oru-convert.exe"), "rb") as f:
            self.assertTrue(program_bytes(folder)["oru-convert.exe"] == f.read())
        self.uninstall(OTHER_DIR)
        os.rmdir(unix_path("C:\\Tools"))
        self.assert_all_gone()

    def test_an_uninstall_in_place_exits_0_and_leaves_only_itself(self):
        # Run in place (_?=), the uninstaller cannot remove itself: it and
        # its folder are all that is left, and no restart is asked for.
        self.install("/D=" + OTHER_DIR)
        done = wine(OTHER_DIR + "\\uninstall.exe", "/S", "_?=" + OTHER_DIR, settle=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(os.listdir(unix_path(OTHER_DIR)), ["uninstall.exe"])
        self.assertNotIn("pendingfilerenameoperations", reg_values(SESSION_KEY) or {})
        shutil.rmtree(unix_path("C:\\Tools"))
        self.assert_all_gone()

    def test_a_program_in_use_is_replaced_at_the_next_start(self):
        self.install()
        folder = unix_path(INSTALL_DIR)
        with open(os.path.join(folder, "oru-convert.exe"), "ab") as f:
            f.write(b"older")
        # The converter waits for its standard input meanwhile.
        converter = subprocess.Popen(
            ["wine", INSTALL_DIR + "\\oru-convert.exe", "-o", "C:\\", "-"], env=ENV,
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            e2e.wait_for("the converter to run", windows_process_runs)
            done = wine(SETUP, "/S", capture=False)
            self.assertEqual(done.returncode, EXIT_REBOOT)
            pending = reg_values(SESSION_KEY).get("pendingfilerenameoperations")
            self.assertIsNotNone(pending)
            self.assertIn("oru-convert.exe", pending[1])
        finally:
            converter.stdin.close()
            converter.wait(timeout=60)
        # The system's start does what was left.
        subprocess.run(["wineboot", "-r"], env=ENV, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=300)
        subprocess.run(["wineserver", "-w"], env=ENV, timeout=300)
        with open(os.path.join(BUILD, "oru-convert.exe"), "rb") as f:
            self.assertTrue(program_bytes(folder)["oru-convert.exe"] == f.read())
        self.assertEqual(sorted(os.listdir(folder)), PROGRAMS + ["uninstall.exe"])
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
        with viewer_on_screen(["wine", "start", "/wait",
                               "C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Oru-load.lnk"]):
            pass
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


class TestSetupPages(unittest.TestCase):
    """The setup and the uninstaller run by hand, in Japanese and in English
    (the system's language picks), each page passed with Enter as its
    default button; a screenshot of every page goes to BUILD_WIN/setup-pages
    to be looked at."""

    LANGUAGES = {"ja": ("ja_JP.UTF-8", "BIN 画像"), "en": ("C.UTF-8", "BIN picture")}

    def setUp(self):
        self.display = e2e.start_x()
        self.shots = os.path.join(BUILD, "setup-pages")
        os.makedirs(self.shots, exist_ok=True)

    def tearDown(self):
        subprocess.run(["wineserver", "-k"], env=ENV, capture_output=True, timeout=60)
        e2e.XVFB.terminate()
        e2e.XVFB.wait(timeout=10)
        e2e.XVFB = None
        entry = reg_values(UNINSTALL_KEY)
        if entry is not None:
            command = entry["quietuninstallstring"][1]
            wine(command[1:command.index('"', 1)], "/S", settle=True)

    def screen(self):
        return subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"],
                              env=e2e.ENV, capture_output=True, timeout=30).stdout

    def settled_screen(self, last):
        """Waits for the screen to change from last and then to hold still."""
        seen = [last]

        def probe():
            seen.append(self.screen())
            return seen[-1] != last and seen[-1] == seen[-2] and seen[-1]
        return e2e.wait_for("the next page", probe, timeout=60, interval=0.5)

    def walk(self, program, name, pages, process_name):
        """Starts program, saves a screenshot of each of its pages and
        presses Enter on it; returns the number of pages seen."""
        started = subprocess.Popen(["wine", program], env=e2e.ENV, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = e2e.wait_for("the window of %s" % program,
                              lambda: e2e.xdotool("search", "--name", "^Oru-load ").split()[:1])
        shot = b""
        for page in range(pages):
            shot = self.settled_screen(shot)
            subprocess.run(["import", "-window", "root",
                            os.path.join(self.shots, "%s-%d.png" % (name, page + 1))],
                           env=e2e.ENV, timeout=30)
            e2e.xdotool("windowfocus", "--sync", window[0])
            e2e.xdotool("key", "Return")
        e2e.wait_for("%s to end" % program, lambda: not windows_process_runs(process_name),
                     timeout=60)
        started.wait(timeout=60)

    def test_every_page_in_both_languages(self):
        for language, (locale, type_name) in self.LANGUAGES.items():
            with self.subTest(language=language):
                e2e.ENV = dict(ENV, DISPLAY=self.display, LANG=locale, LC_ALL=locale)
                # Welcome, folder, components, install, finish (with "Run
                # Oru-load" ticked, so Enter starts the viewer).
                self.walk(SETUP, language + "-setup", 5, os.path.basename(SETUP).lower())
                viewer = e2e.wait_for("the viewer started by the finish page",
                                      lambda: e2e.window_named("Oru-load"))
                self.assertEqual(reg_default(CLASSES + "\\OruLoad.BIN"), type_name)
                # Keys pressed before its message loop runs are lost: Alt+F4
                # again until the window goes.
                def closed():
                    if e2e.window_named("Oru-load") is None:
                        return True
                    e2e.xdotool("windowfocus", "--sync", viewer)
                    e2e.xdotool("key", "alt+F4")
                    return False
                e2e.wait_for("the viewer to close", closed, interval=2)
                subprocess.run(["wineserver", "-w"], env=ENV, timeout=60)
                # Confirm, then the uninstall's progress.
                self.walk(INSTALL_DIR + "\\uninstall.exe", language + "-uninstall", 2, "un_a.exe")
                subprocess.run(["wineserver", "-w"], env=ENV, timeout=60)
                self.assertIsNone(reg_values(UNINSTALL_KEY))
                self.assertFalse(os.path.exists(unix_path(INSTALL_DIR)))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BUILD = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:])
