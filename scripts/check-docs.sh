#!/usr/bin/env bash
# Checks the documentation against the tree: every relative link of
# README.md, ARCHITECTURE.md, doc/*.md and tests/README.md leads to a file
# (and its #anchor to a heading there), every path of the tree named in
# their code (`codec/bin.h`, `scripts/test.sh`, `fuzz/crashers/`, braces and
# globs expanded) exists, and every test, function or type named in their
# code spans (`LoadBin`, `Cluster.ParallelOverSsh`) occurs in a tracked file
# (in a tree that is no git checkout, such as a source tarball: in a file of
# the tree outside build*/).
#
#   scripts/check-docs.sh [--allow PATH]...
#
# --allow names a path that is known not to exist yet (one that another
# branch adds); it is reported but does not fail the check. Prints each
# fault as FILE:LINE: WHAT and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
exec python3 - "$@" <<'PYTHON'
import glob
import os
import re
import subprocess
import sys

allowed = set()
args = sys.argv[1:]
while args:
    if args[0] == "--allow" and len(args) > 1:
        allowed.add(args[1].rstrip("/"))
        args = args[2:]
    else:
        sys.exit("usage: scripts/check-docs.sh [--allow PATH]...")

docs = ["README.md", "ARCHITECTURE.md", "tests/README.md"] + sorted(glob.glob("doc/*.md"))
def tree_files():
    """The tree's files: git's list, or, in a tree that is no checkout of its
    own (a source tarball, even unpacked inside another checkout), every
    file but those of build folders and hidden ones."""
    try:
        top = subprocess.run(["git", "rev-parse", "--show-toplevel"], check=True,
                             capture_output=True, text=True).stdout.strip()
        if os.path.realpath(top) == os.path.realpath("."):
            listed = subprocess.run(["git", "ls-files", "-co", "--exclude-standard"], check=True,
                                    capture_output=True, text=True).stdout.split("\n")
            return [t for t in listed if t and os.path.isfile(t)]
    except (OSError, subprocess.CalledProcessError):
        pass
    found = []
    for folder, subfolders, files in os.walk("."):
        subfolders[:] = sorted(d for d in subfolders
                               if not d.startswith(".") and not (folder == "." and d.startswith("build")))
        found += [os.path.relpath(os.path.join(folder, f)) for f in files]
    return found

tracked = tree_files()
tops = {t.split("/")[0] for t in tracked if "/" in t}
topfiles = {t for t in tracked if "/" not in t}

words = set()
for t in tracked:
    if t.endswith(".md"):
        continue  # the names must be found in code, not in other documents
    try:
        with open(t, encoding="utf-8", errors="replace") as f:
            words.update(re.findall(r"[A-Za-z_][A-Za-z0-9_]*", f.read()))
    except OSError:
        pass

# Names of the platforms' own APIs that the documents mention on purpose,
# though no file of the tree uses them (what was not taken, and why).
words.update({
    "GetDpiForWindow",            # per-monitor DPI awareness, not taken
    "AdjustWindowRectExForDpi",
    "IWICBitmapSourceTransform",  # the WIC decoder has none
})

faults = []
pending = []


def fault(doc, line, what):
    faults.append("%s:%d: %s" % (doc, line, what))


def slug(heading):
    text = re.sub(r"`", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    found = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"#+\s+(.*)", line)
            if m:
                found.add(slug(m.group(1)))
    return found


def expand(word):
    m = re.search(r"\{([^{}]*)\}", word)
    if m:
        out = []
        for part in m.group(1).split(","):
            out += expand(word[:m.start()] + part + word[m.end():])
        return out
    return [word]


def check_path(doc, number, word):
    word = word.strip("\"'()[],;:.")
    if word.endswith(".") or not word:
        return
    first = word.split("/")[0]
    if not ((first in tops and "/" in word) or word in topfiles):
        return
    for path in expand(word):
        path = path.rstrip("/")
        if any(ch in path for ch in "*?"):
            ok = bool(glob.glob(path))
        else:
            ok = os.path.exists(path)
        if ok:
            continue
        if path in allowed or any(path.startswith(a + "/") for a in allowed):
            pending.append("%s:%d: %s (allowed)" % (doc, number, path))
        else:
            fault(doc, number, "no such path: " + path)


def check_name(doc, number, word):
    for part in word.split("."):
        if "*" in part or "(" in part:
            continue
        # A placeholder for a name the reader makes (test_NAME): lower-case
        # words that end in one of capitals.
        if re.fullmatch(r"[a-z][a-z0-9_]*_[A-Z]{3,}", part):
            continue
        if (len(part) >= 8 and re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", part)
                and re.search(r"[a-z]", part) and len(re.findall(r"[A-Z]", part)) >= 2
                and part not in words):
            fault(doc, number, "named nowhere in the tree: " + part)


for doc in docs:
    base = os.path.dirname(doc)
    with open(doc, encoding="utf-8") as f:
        lines = f.read().split("\n")
    in_fence = False
    for number, line in enumerate(lines, 1):
        if line.startswith("```"):
            in_fence = not in_fence
        code_block = in_fence or line.startswith("    ")
        for text, target in re.findall(r"\[([^\]]*)\]\(([^)\s]+)\)", line):
            if re.match(r"[a-z]+:", target):
                continue
            path, _, anchor = target.partition("#")
            full = os.path.normpath(os.path.join(base, path)) if path else doc
            if not os.path.exists(full):
                if full in allowed:
                    pending.append("%s:%d: %s (allowed)" % (doc, number, full))
                else:
                    fault(doc, number, "link to a missing file: " + target)
                continue
            if anchor and full.endswith(".md") and anchor not in anchors(full):
                fault(doc, number, "link to a missing heading: " + target)
        spans = [line.strip()] if code_block else re.findall(r"`([^`]+)`", line)
        for span in spans:
            for word in span.split():
                check_path(doc, number, word)
            if not code_block:
                for word in re.split(r"[\s,()]+", span):
                    check_name(doc, number, word)

sys.stdout.flush()
for p in pending:
    print("pending: " + p)
for f in faults:
    print(f)
sys.stdout.flush()
if faults:
    print("check-docs: %d fault(s)" % len(faults), file=sys.stderr)
    sys.exit(1)
print("check-docs: %d documents, every link and path found" % len(docs))
PYTHON
