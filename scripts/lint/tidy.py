#!/usr/bin/env python3
"""clang-tidy 16 over the compiled files that a pattern matches, in parallel.

A file is checked again only when something its verdict depends on changed
since its last clean check: its text as the preprocessor sees it (every
header it includes), its compile command, the configuration files named
with --stamp, the extra arguments and clang-tidy itself. Clean verdicts are
kept as empty files under <build>/lint-tidy/<pattern's digest>/; a verdict
that no file of this run asked for is dropped. Prints what clang-tidy said
about the files with findings and exits 1 when there are any.
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys


def preprocessing(command):
    """The compile command turned into one that prints the preprocessed text."""
    args, out, skip = shlex.split(command), [], False
    for arg in args:
        if skip:
            skip = False
        elif arg == "-o":
            skip = True
        elif arg == "-c":
            out.append("-E")
        else:
            out.append(arg)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("-p", dest="build", required=True, help="the build directory")
    parser.add_argument("-j", dest="jobs", type=int, default=os.cpu_count())
    parser.add_argument("--config-file", help="passed on to clang-tidy (and a stamp)")
    parser.add_argument("--extra-arg", action="append", default=[], help="passed on to clang-tidy")
    parser.add_argument("--stamp", action="append", default=[], help="a file the verdicts depend on")
    parser.add_argument("pattern", help="regular expression over the files' absolute paths")
    options = parser.parse_args()

    with open(os.path.join(options.build, "compile_commands.json")) as commands:
        entries = [e for e in json.load(commands) if re.search(options.pattern, e["file"])]
    tidy = ["clang-tidy-16", "-p", options.build, "--quiet"]
    tidy += ["--extra-arg=" + arg for arg in options.extra_arg]
    stamps = list(options.stamp)
    if options.config_file:
        tidy.append("--config-file=" + options.config_file)
        stamps.append(options.config_file)

    common = hashlib.sha256(subprocess.run(["clang-tidy-16", "--version"], capture_output=True).stdout)
    common.update(repr(tidy).encode())
    for stamp in stamps:
        with open(stamp, "rb") as f:
            common.update(f.read())
    kept = os.path.join(options.build, "lint-tidy", hashlib.sha256(options.pattern.encode()).hexdigest()[:16])
    os.makedirs(kept, exist_ok=True)

    def check(entry):
        digest = common.copy()
        digest.update(entry["command"].encode())
        text = subprocess.run(preprocessing(entry["command"]), cwd=entry["directory"], capture_output=True)
        digest.update(text.stdout if text.returncode == 0 else os.urandom(16))
        verdict = os.path.join(kept, digest.hexdigest())
        if os.path.exists(verdict):
            return verdict, True, ""
        run = subprocess.run(tidy + [entry["file"]], capture_output=True, text=True)
        if run.returncode == 0:
            open(verdict, "w").close()
        return verdict, run.returncode == 0, run.stdout + run.stderr

    clean, checked = True, set()
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(options.jobs, 1)) as pool:
        for verdict, passed, said in pool.map(check, entries):
            checked.add(os.path.basename(verdict))
            if not passed:
                clean = False
                sys.stdout.write(said)
    for old in set(os.listdir(kept)) - checked:
        os.remove(os.path.join(kept, old))
    return 0 if clean else 1


if __name__ == "__main__":
    sys.exit(main())
