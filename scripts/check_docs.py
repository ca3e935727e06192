#!/usr/bin/env python3
"""Checks README.md and docs/*.md: every relative link and picture leads to
a file (and an anchor to a heading of it), and every shell block shown is
run, or is what the test command itself runs.

Each shell block ("```sh") is preceded by a comment that says how it is
checked; code in other languages may have one too:

    <!-- check: run -->          the block runs from the repository root, as a
                                 bash script that stops at the first failure
    <!-- check: run; replace "A" -> "B" -->
                                 the same with A replaced by B first, for a
                                 command whose full run is long (a fuzzing
                                 time, a benchmark's rounds)
    <!-- check: serve PORT -->   a server: it must be listening on PORT within
                                 a minute; it is then stopped
    <!-- check: ci -->           the test command itself, which CI runs
    <!-- check: stage NAME -->   scripts/stages/NAME.sh, which the test command runs
    <!-- check: excerpt PATH --> the block's lines appear, in order and
                                 consecutive, in PATH (spaces at either end of
                                 a line aside): code shown is code that builds

Usage: check_docs.py [--links-only] [FILE.md ...] (default: README.md docs/*.md)
"""
import glob
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SHELL_LANGS = {"sh", "bash", "shell", "console"}
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
CHECK = re.compile(r"^<!--\s*check:\s*(.*?)\s*-->$")
REPLACE = re.compile(r'replace\s+"([^"]*)"\s*->\s*"([^"]*)"')
RUN_TIMEOUT = 1200


def slug(heading):
    text = heading.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    found = set()
    in_code = False
    for line in open(path, encoding="utf-8"):
        if line.startswith("```"):
            in_code = not in_code
        elif not in_code and line.startswith("#"):
            found.add(slug(line.lstrip("#")))
    return found


def blocks(text):
    """(line number, language, check comment or None, body) of each fenced block."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = re.match(r"^```(\S*)\s*$", lines[i])
        if not m:
            i += 1
            continue
        start, lang = i, m.group(1)
        j = i + 1
        while j < len(lines) and not lines[j].startswith("```"):
            j += 1
        k = start - 1
        while k >= 0 and not lines[k].strip():
            k -= 1
        check = CHECK.match(lines[k].strip()) if k >= 0 else None
        yield start + 1, lang, check.group(1) if check else None, "\n".join(lines[start + 1 : j])
        i = j + 1


def check_links(doc, text, problems):
    in_code = False
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith("```"):
            in_code = not in_code
            continue
        if in_code:
            continue
        for target in LINK.findall(line):
            if re.match(r"^[a-z]+:", target):
                continue  # a web address: not checked here, the machine has no network
            path, _, anchor = target.partition("#")
            full = os.path.normpath(os.path.join(os.path.dirname(doc), path)) if path else doc
            if not os.path.exists(full):
                problems.append(f"{os.path.relpath(doc, ROOT)}:{number}: link to a missing file: {target}")
            elif anchor and full.endswith(".md") and anchor not in anchors(full):
                problems.append(f"{os.path.relpath(doc, ROOT)}:{number}: link to a missing heading: {target}")


def run_block(where, body, replacements, problems):
    for old, new in replacements:
        if old not in body:
            problems.append(f"{where}: replace \"{old}\": not in the block")
            return
        body = body.replace(old, new)
    with tempfile.NamedTemporaryFile("w", suffix=".sh", delete=False) as script:
        script.write("set -euo pipefail\n" + body + "\n")
    print(f"check_docs: {where}: running", flush=True)
    start = time.monotonic()
    try:
        result = subprocess.run(["bash", script.name], cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=RUN_TIMEOUT)
        out = result.stdout.decode(errors="replace")
        if result.returncode != 0:
            problems.append(f"{where}: exit status {result.returncode}:\n{body}\n--- output:\n{out[-3000:]}")
        else:
            print(f"check_docs: {where}: ran in {time.monotonic() - start:.1f} s", flush=True)
    except subprocess.TimeoutExpired:
        problems.append(f"{where}: still running after {RUN_TIMEOUT} s:\n{body}")
    finally:
        os.unlink(script.name)


def serve_block(where, body, port, problems):
    print(f"check_docs: {where}: starting the server", flush=True)
    process = subprocess.Popen(["bash", "-c", body], cwd=ROOT, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               start_new_session=True)
    try:
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if process.poll() is not None:
                err = process.stderr.read().decode(errors="replace")
                problems.append(f"{where}: the server stopped (status {process.returncode}):\n{err[-2000:]}")
                return
            try:
                with socket.create_connection(("127.0.0.1", port), timeout=1):
                    return
            except OSError:
                time.sleep(0.2)
        problems.append(f"{where}: nothing listens on port {port} after a minute")
    finally:
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGTERM)
            process.wait()


def check_excerpt(where, body, path, problems):
    full = os.path.join(ROOT, path)
    if not os.path.isfile(full):
        problems.append(f"{where}: excerpt of a missing file {path}")
        return
    want = [line.strip() for line in body.split("\n")]
    have = [line.strip() for line in open(full, encoding="utf-8").read().split("\n")]
    for i in range(len(have) - len(want) + 1):
        if have[i : i + len(want)] == want:
            return
    problems.append(f"{where}: not an excerpt of {path} (the code shown differs from the code built)")


def stages():
    text = open(os.path.join(ROOT, "scripts/test.sh"), encoding="utf-8").read()
    m = re.search(r"for stage in ([^;]+);", text)
    return m.group(1).split() if m else []


def check_block(where, lang, check, body, links_only, problems):
    if check is None:
        if lang in SHELL_LANGS:
            problems.append(f"{where}: a shell block without a check comment")
        return
    kind, _, rest = check.partition(" ")
    kind = kind.rstrip(";")
    if kind == "excerpt":
        check_excerpt(where, body, rest.strip(), problems)
    elif kind == "ci":
        ci = open(os.path.join(ROOT, ".ci/run"), encoding="utf-8").read()
        if body.split("#")[0].strip() != "bash scripts/test.sh" or "scripts/test.sh" not in ci:
            problems.append(f"{where}: 'ci' is for the test command that .ci/run runs")
    elif kind == "stage":
        name = rest.strip()
        if name not in stages() or f"scripts/stages/{name}.sh" not in body:
            problems.append(f"{where}: not a stage the test command runs: {name}")
    elif links_only:
        return
    elif kind == "run":
        run_block(where, body, REPLACE.findall(rest), problems)
    elif kind == "serve":
        serve_block(where, body, int(rest.strip()), problems)
    else:
        problems.append(f"{where}: unknown check '{check}'")


def main(argv):
    links_only = "--links-only" in argv
    docs = [a for a in argv if not a.startswith("--")]
    if not docs:
        docs = ["README.md"] + sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))
    problems = []
    for doc in docs:
        doc = os.path.abspath(os.path.join(ROOT, doc))
        text = open(doc, encoding="utf-8").read()
        check_links(doc, text, problems)
        for line, lang, check, body in blocks(text):
            check_block(f"{os.path.relpath(doc, ROOT)}:{line}", lang, check, body, links_only, problems)
    for p in problems:
        print(f"check_docs: {p}", file=sys.stderr)
    print(f"check_docs: {len(docs)} documents, {len(problems)} problem(s)")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
