#!/usr/bin/env python3
"""The font fontconfig gives Japanese sans-serif text (what GTK asks for
with its default font "Sans" in a Japanese session) has a glyph for every
character of the viewer's texts: the menus and the About box
(res/oru-load.rc), the file dialogs' titles and filters and the boxes
(app/, load/, out/, zb/, codec/texts.h). A character it lacks is drawn as an
empty box.

    test_menu_font.py SOURCE_DIR
"""
import glob
import os
import re
import subprocess
import sys

PATTERN = "Sans:lang=ja"
COMMENTS = re.compile(r"/\*.*?\*/|//[^\n]*", re.S)
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')


def texts(source):
    files = [os.path.join(source, "res", "oru-load.rc"), os.path.join(source, "codec", "texts.h")]
    for folder in ("app", "load", "out", "zb"):
        files += sorted(glob.glob(os.path.join(source, folder, "*.cpp")))
    found = {}
    for name in files:
        with open(name, encoding="utf-8") as f:
            code = COMMENTS.sub("", f.read())
        for line in code.split("\n"):
            if line.lstrip().startswith("#include"):
                continue
            for literal in LITERAL.findall(line):
                # Escapes (\0 between a filter's parts, \n) are no glyphs.
                for ch in re.sub(r"\\(x[0-9a-fA-F]+|[0-7]{1,3}|.)", "", literal):
                    if ch.isprintable() and ch != " ":
                        found.setdefault(ch, os.path.relpath(name, source))
    return found


def covered(charset):
    ranges = []
    for part in charset.split():
        low, _, high = part.partition("-")
        ranges.append((int(low, 16), int(high or low, 16)))
    return lambda ch: any(low <= ord(ch) <= high for low, high in ranges)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    found = texts(sys.argv[1])
    kana = [ch for ch in found if ord(ch) > 0x2fff]
    if len(kana) < 20:  # the texts were not read: a test that cannot fail
        sys.exit("FAIL: only %d Japanese characters found in the texts" % len(kana))
    font = subprocess.run(["fc-match", "--format", "%{family[0]}|%{file}|%{charset}", PATTERN],
                          capture_output=True, text=True, check=True).stdout
    family, path, charset = font.split("|", 2)
    has = covered(charset)
    missing = sorted(ch for ch in found if not has(ch))
    print("%s gives %s (%s); %d characters of the texts" % (PATTERN, family, path, len(found)))
    if missing:
        for ch in missing:
            print("FAIL: no glyph for %s U+%04X (%s)" % (ch, ord(ch), found[ch]))
        print("Install one of: %s" % open(os.path.join(
            sys.argv[1], "install", "linux", "japanese-fonts")).read().strip())
        sys.exit(1)
    print("every character has its glyph")


if __name__ == "__main__":
    main()
