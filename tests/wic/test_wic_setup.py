#!/usr/bin/env python3
"""The WIC decoder of the Windows build, installed by the setup program,
under Wine: in a 32-bit prefix and in a 64-bit one (wine64).

    test_wic_setup.py BUILD_WIN

Each prefix (BUILD_WIN/wineprefix-wic32, -wic64) is made anew. The setup
runs silently; then the registration is read back with `reg query` in each
registry view, the test program oru-wic-test.exe (tests/wic/test_wic.cpp)
runs against the installed decoder on every side the prefix has, with the
converter of the build as its reference, and the uninstaller must leave no
key and no file of the decoder behind.
"""
import os
import shutil
import subprocess
import sys
import unittest

BUILD = None
CLSID = "{52432498-B228-4BC9-9C67-F232FA5B9FB8}"
DECODER_KEY = "HKCR\\CLSID\\" + CLSID
INSTANCE_KEY = "HKCR\\CLSID\\{7ED96837-96F0-4812-B211-F13C24117ED3}\\Instance\\" + CLSID
SHELLEX_KEY = "HKCR\\SystemFileAssociations\\.bin\\ShellEx"
THUMBNAIL_KEY = SHELLEX_KEY + "\\{E357FCCD-A995-4576-B01F-234630154E96}"
PREVIEW_KEY = SHELLEX_KEY + "\\{8895B1C6-B41F-4C1C-A562-0D564250836F}"
PHOTO_THUMBNAILS = "{C7657C4A-9F68-40FA-A4DF-96BC08EB3551}"
PHOTO_PREVIEW = "{FFE2A43C-56B9-4BF5-9A79-CC6D4285608A}"


class Prefix:
    """A Wine prefix of one bitness, made anew."""

    def __init__(self, arch):
        self.arch = arch
        self.path = os.path.join(BUILD, "wineprefix-wic" + ("32" if arch == "win32" else "64"))
        self.env = dict(os.environ, WINEPREFIX=self.path, WINEARCH=arch, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        self.env.pop("DISPLAY", None)

    def make(self):
        if os.path.isdir(self.path):
            subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
            shutil.rmtree(self.path)
        subprocess.run(["wineboot", "-i"], env=self.env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=300, check=True)
        self.settle()

    def settle(self):
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=300)

    def wine(self, *args, timeout=300):
        return subprocess.run(["wine"] + list(args), env=self.env, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout)

    def windows_path(self, unix):
        done = subprocess.run(["winepath", "-w", unix], env=self.env, capture_output=True,
                              check=True)
        return done.stdout.decode().strip()

    def drive_c(self, *parts):
        return os.path.join(self.path, "drive_c", *parts)

    def values(self, key, view):
        """The values of key in registry view 32 or 64 as {name: data}, the
        names in lower case; None when the key is not there."""
        done = self.wine("reg", "query", key, "/reg:%d" % view)
        if done.returncode != 0:
            return None
        values = {}
        for line in done.stdout.decode("utf-8", "replace").splitlines():
            parts = line.strip().split("    ")
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                name = "" if parts[0].startswith("(") else parts[0].lower()
                values[name] = parts[2] if len(parts) > 2 else ""
        return values

    def stop(self):
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)


class Side:
    """One side of the system: the registry view, the system folder as the
    side's programs see it, and the build's test program of that bitness."""

    def __init__(self, view, folder, test):
        self.view = view
        self.folder = folder
        self.test = test


class DecoderSetup:
    """Installs, checks and uninstalls in one prefix; the subclasses name
    the prefix and its sides. The steps run in the order of their names."""

    arch = None

    @classmethod
    def setUpClass(cls):
        cls.prefix = Prefix(cls.arch)
        cls.prefix.make()
        cls.setup = os.path.join(BUILD, "oru-load-0.1-setup.exe")

    @classmethod
    def tearDownClass(cls):
        cls.prefix.stop()

    def sides(self):
        raise NotImplementedError

    def test_1_silent_setup_registers_each_side(self):
        done = self.prefix.wine(self.setup, "/S")
        self.prefix.settle()
        self.assertEqual(done.returncode, 0, done.stderr.decode("utf-8", "replace"))
        for side in self.sides():
            with self.subTest(view=side.view):
                self.assertTrue(os.path.isfile(self.prefix.drive_c("windows", side.folder,
                                                                   "oru-bin-wic.dll")))
                decoder = self.prefix.values(DECODER_KEY, side.view)
                self.assertIsNotNone(decoder, "no decoder key")
                self.assertEqual(decoder["containerformat"], "{8B72826F-69DA-400E-B84F-D0562099444D}")
                self.assertEqual(decoder["fileextensions"], ".bin")
                server = self.prefix.values(DECODER_KEY + "\\InprocServer32", side.view)
                self.assertTrue(server[""].lower().endswith("\\oru-bin-wic.dll"), server)
                self.assertEqual(server["threadingmodel"], "Both")
                instance = self.prefix.values(INSTANCE_KEY, side.view)
                self.assertEqual(instance["clsid"], CLSID)
                self.assertEqual(self.prefix.values(THUMBNAIL_KEY, side.view)[""], PHOTO_THUMBNAILS)
                self.assertEqual(self.prefix.values(PREVIEW_KEY, side.view)[""], PHOTO_PREVIEW)
                # Nothing makes every .bin file a picture.
                for key in ("HKCR\\.bin", "HKCR\\SystemFileAssociations\\.bin"):
                    values = self.prefix.values(key, side.view) or {}
                    self.assertNotIn("perceivedtype", values, key)

    def test_2_programs_of_each_side_decode(self):
        convert = self.prefix.windows_path(os.path.join(BUILD, "oru-convert.exe"))
        for side in self.sides():
            with self.subTest(view=side.view):
                env = dict(self.prefix.env, ORU_CONVERT=convert)
                done = subprocess.run(["wine", side.test], env=env, stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=600)
                output = done.stdout.decode("utf-8", "replace")
                lines = [line for line in output.splitlines()
                         if line.startswith("[") and ("OK" in line or "FAILED" in line)]
                print("\n  %d-bit: %s" % (side.view, "; ".join(lines)), file=sys.stderr)
                self.assertEqual(done.returncode, 0, output)

    def test_3_uninstall_leaves_nothing(self):
        uninstall = None
        for view in (32, 64):
            entry = self.prefix.values(
                "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Oru-load", view)
            if entry is not None:
                uninstall = entry["quietuninstallstring"]
        self.assertIsNotNone(uninstall)
        program = uninstall.split('"')[1]
        self.prefix.wine(program, "/S")
        self.prefix.settle()
        for side in self.sides():
            with self.subTest(view=side.view):
                self.assertFalse(os.path.exists(self.prefix.drive_c("windows", side.folder,
                                                                    "oru-bin-wic.dll")))
                for key in (DECODER_KEY, INSTANCE_KEY, SHELLEX_KEY,
                            "HKCR\\SystemFileAssociations\\.bin"):
                    self.assertIsNone(self.prefix.values(key, side.view), key)


class Wic32(DecoderSetup, unittest.TestCase):
    arch = "win32"

    def sides(self):
        return [Side(32, "system32", os.path.join(BUILD, "wic", "oru-wic-test.exe"))]


class Wic64(DecoderSetup, unittest.TestCase):
    arch = "win64"

    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(os.path.join(BUILD, "wic64", "oru-bin-wic.dll")):
            raise unittest.SkipTest("no 64-bit decoder in the build (g++-mingw-w64-x86-64)")
        if not os.path.exists("/usr/lib/wine/wine64") and shutil.which("wine64") is None:
            raise unittest.SkipTest("no wine64 for a 64-bit prefix")
        super().setUpClass()

    def sides(self):
        return [Side(64, "system32", os.path.join(BUILD, "wic64", "oru-wic-test.exe")),
                Side(32, "syswow64", os.path.join(BUILD, "wic", "oru-wic-test.exe"))]


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
