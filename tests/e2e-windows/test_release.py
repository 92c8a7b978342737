#!/usr/bin/env python3
"""The programs of the Windows build as they are shipped (in the setup
program and the zip), read from their bytes:

    test_release.py BUILD_WIN

- no debugging data and no symbol table, and no path of the build machine
  (the source and build folders, in ANSI or UTF-16);
- no link time in the header, and each program's real minimum system as
  its subsystem version: Windows XP (5.1) for the viewer, Vista (6.0) for
  the converter, which calls GetTickCount64 and the Windows Imaging
  Component;
- a second build of the same sources, copied into another folder and built
  in another build folder, gives the same bytes.

BUILD_WIN's CMakeCache.txt gives the source folder, the toolchain and the
build type. ORU_JOBS is the number of compile jobs (default 3).
"""
import os
import shutil
import struct
import subprocess
import sys
import unittest

BUILD = None
SOURCE = None
CACHE = {}
PROGRAMS = {"oru-load.exe": (5, 1), "oru-convert.exe": (6, 0)}
# Everything the setup ships: the programs and the WIC decoder of each
# bitness (the 64-bit one where its compilers were found).
SHIPPED = list(PROGRAMS) + ["wic/oru-bin-wic.dll", "wic64/oru-bin-wic.dll"]


def shipped():
    return [name for name in SHIPPED
            if name in PROGRAMS or os.path.exists(os.path.join(BUILD, name))]


class PE:
    """The headers of a PE file that the tests look at."""

    def __init__(self, data):
        self.data = data
        at = struct.unpack_from("<I", data, 0x3C)[0]
        assert data[at:at + 4] == b"PE\0\0"
        (self.machine, sections, self.timestamp, self.symbols_at, self.symbols,
         optional_size, _) = struct.unpack_from("<HHIIIHH", data, at + 4)
        optional = at + 24
        (self.os_version, self.image_version,
         self.subsystem_version) = [struct.unpack_from("<HH", data, optional + o)
                                    for o in (40, 44, 48)]
        self.subsystem = struct.unpack_from("<H", data, optional + 68)[0]
        table = optional + optional_size
        strings_at = self.symbols_at + 18 * self.symbols
        self.sections = []
        for i in range(sections):
            raw = data[table + 40 * i:table + 40 * i + 8].rstrip(b"\0").decode("latin-1")
            # A name "/N" stands at offset N of the string table (how long
            # DWARF section names are kept).
            if raw.startswith("/") and self.symbols_at:
                offset = strings_at + int(raw[1:])
                raw = data[offset:data.index(b"\0", offset)].decode("latin-1")
            self.sections.append(raw)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def forms(text):
    """A text as the program's bytes would hold it: ANSI and UTF-16, with
    either slash."""
    found = []
    for t in {text, text.replace("/", "\\"), "Z:" + text.replace("/", "\\")}:
        found += [t.encode(), t.encode("utf-16-le")]
    return found


def build_copy(where):
    """Copies the sources (the files git knows, as they stand, or else all
    but the build folders) into where/src and builds the two programs in
    where/build."""
    shutil.rmtree(where, ignore_errors=True)
    source = os.path.join(where, "src")
    # A tarball's sources on a machine without git are walked instead.
    listed = None
    if shutil.which("git"):
        listed = subprocess.run(["git", "-C", SOURCE, "ls-files", "-z", "--cached", "--others",
                                 "--exclude-standard"], capture_output=True)
    if listed is not None and listed.returncode == 0:
        names = listed.stdout.decode().split("\0")
    else:  # sources unpacked from a tarball: all but the build folders
        names = []
        for folder, folders, files in os.walk(SOURCE):
            folders[:] = [f for f in folders if not f.startswith(("build", ".git"))]
            names += [os.path.relpath(os.path.join(folder, f), SOURCE) for f in files]
    for name in names:
        if name and os.path.isfile(os.path.join(SOURCE, name)):
            os.makedirs(os.path.dirname(os.path.join(source, name)), exist_ok=True)
            shutil.copy2(os.path.join(SOURCE, name), os.path.join(source, name))
    build = os.path.join(where, "build")
    toolchain = CACHE["CMAKE_TOOLCHAIN_FILE"]
    if not os.path.isabs(toolchain):  # given relative to the source folder
        toolchain = os.path.join(SOURCE, toolchain)
    toolchain = os.path.join(source, os.path.relpath(toolchain, SOURCE))
    subprocess.run(["cmake", "-S", source, "-B", build, "-DCMAKE_TOOLCHAIN_FILE=" + toolchain,
                    "-DCMAKE_BUILD_TYPE=" + CACHE["CMAKE_BUILD_TYPE"], "-DORU_TESTS=OFF"],
                   check=True, capture_output=True, timeout=600)
    done = subprocess.run(["cmake", "--build", build, "--target", "oru-load", "oru-convert", "oru-bin-wic",
                           "-j", os.environ.get("ORU_JOBS", "3")],
                          capture_output=True, timeout=1200)
    if done.returncode != 0:
        raise AssertionError(done.stdout.decode()[-3000:] + done.stderr.decode()[-3000:])
    return source, build


class TestRelease(unittest.TestCase):

    def test_programs_are_stripped_and_hold_no_build_folder(self):
        folders = [SOURCE, BUILD, os.path.realpath(SOURCE), os.path.realpath(BUILD)]
        for name in shipped():
            with self.subTest(program=name):
                data = read(os.path.join(BUILD, name))
                pe = PE(data)
                self.assertEqual((pe.symbols_at, pe.symbols), (0, 0))
                self.assertEqual([s for s in pe.sections if s.startswith((".debug", "/"))], [])
                for folder in folders:
                    for form in forms(folder):
                        self.assertNotIn(form, data, form)

    def test_header_has_no_link_time_and_the_real_minimum_system(self):
        for name, minimum in PROGRAMS.items():
            with self.subTest(program=name):
                pe = PE(read(os.path.join(BUILD, name)))
                self.assertEqual(pe.machine, 0x14C)  # i386
                self.assertEqual(pe.timestamp, 0)
                self.assertEqual(pe.subsystem_version, minimum)
                self.assertEqual(pe.os_version, minimum)
                self.assertEqual(pe.subsystem, 2 if name == "oru-load.exe" else 3)  # GUI, console

    def test_a_second_build_in_other_folders_gives_the_same_bytes(self):
        where = os.path.join(BUILD, "second build")  # a blank in its path too
        source, build = build_copy(where)
        for name in list(PROGRAMS) + ["wic/oru-bin-wic.dll"]:
            with self.subTest(program=name):
                first, second = read(os.path.join(BUILD, name)), read(os.path.join(build, name))
                self.assertEqual(len(first), len(second))
                self.assertTrue(first == second, "%s differs from %s" % (name, build))
                for folder in (source, build):
                    for form in forms(folder):
                        self.assertNotIn(form, second, form)
        shutil.rmtree(where, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    BUILD = os.path.abspath(sys.argv[1])
    with open(os.path.join(BUILD, "CMakeCache.txt")) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            if ":" in key and not line.startswith(("#", "//")):
                CACHE[key.split(":")[0]] = value
    SOURCE = CACHE["CMAKE_HOME_DIRECTORY"]
    unittest.main(argv=[sys.argv[0], "-v"] + sys.argv[2:])
