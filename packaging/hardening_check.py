#!/usr/bin/env python3
"""Checks how hardened a build of numcheck is, from what it built.

    hardening_check.py [--fortify LEVEL | --no-fortify] [--guide]
                       [--program PROGRAM] BUILD_DIR

Looks at each compile of the program's own code (the files under src/) in
BUILD_DIR/compile_commands.json, and asks the preprocessor what that
compile ends with, by running the command again with -E -dM: the order of
-D, -U and -Wp, on the command line, and what the compiler defines itself,
decide, not the flags as written. Every compile must have the C++
library's assertions on (_GLIBCXX_ASSERTIONS, or libc++'s), and:

  --fortify LEVEL  _FORTIFY_SOURCE at LEVEL or above
  --no-fortify     no _FORTIFY_SOURCE (the sanitizers' builds)
  --guide          each compile option of the OpenSSF hardening guide
                   (the warnings and code of cmake/hardening_flags.txt)
                   that the compiler takes (tried on it with
                   -fsyntax-only) on the command line, or a flag there
                   that the table says stands for it; the stack protector
                   but on Windows; -ftrivial-auto-var-init=pattern in
                   place of =zero where the code is built with a
                   sanitizer; and where the code is built with
                   -fcf-protection=full, ELF objects marked for IBT and
                   SHSTK. Says of each option whether it was on,
                   missing, the packager's own or not taken by the
                   compiler
  --program PROGRAM
                   the linked program (ELF) bound now and position
                   independent (FLAGS_1: NOW, PIE), with read-only
                   relocations (GNU_RELRO), a stack that is not executable
                   (GNU_STACK), and needing the C library alone
                   (tests/needs_c_library_only.sh); with --fortify, on
                   glibc, holding its checked calls (__*_chk), and on
                   another C library said to hold none, as musl has none

Prints what it found, one line per check and compile. Ends with status 1
if a check does not hold, and 2 on a usage error.
"""
import argparse
import functools
import json
import os
import re
import shlex
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))



@functools.cache
def guide_options():
    """The guide's compile options, the warnings and those of code, from
    cmake/hardening_flags.txt: (option, stand-in or None) for each, where
    the stand-in matches the packager's flags that stand for it."""
    path = os.path.join(ROOT, "cmake", "hardening_flags.txt")
    options = []
    with open(path, encoding="utf-8") as table:
        for line in table:
            fields = line.split()
            if fields and fields[0] in ("warning", "code"):
                options.append((fields[1], fields[2] if len(fields) > 2
                                else None))
    if not options:
        sys.exit(f"hardening_check.py: {path} names no compile option")
    return options


ASSERTIONS = ("_GLIBCXX_ASSERTIONS", "_LIBCPP_HARDENING_MODE",
              "_LIBCPP_ENABLE_ASSERTIONS", "_LIBCPP_DEBUG")

failures = []


def fail(message):
    failures.append(message)
    print("FAILED: " + message)


def run(arguments, directory=None, stdin=subprocess.DEVNULL):
    return subprocess.run(arguments, cwd=directory, stdin=stdin,
                          capture_output=True, text=True, check=False)


def without_output(arguments):
    """The compile's arguments without its source, object and dependency
    files, which a second run must leave alone."""
    kept = []
    skip = False
    for argument in arguments[1:]:
        if skip:
            skip = False
        elif argument in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif argument in ("-c", "-MD", "-MMD") or argument.startswith("-o"):
            pass
        else:
            kept.append(argument)
    return kept


def source_root(build_dir):
    """The sources that the build was configured from."""
    try:
        with open(os.path.join(build_dir, "CMakeCache.txt"),
                  encoding="utf-8") as cache:
            for line in cache:
                if line.startswith("CMAKE_HOME_DIRECTORY:"):
                    return line.split("=", 1)[1].strip()
    except OSError:
        pass
    return ROOT


def compiles(build_dir):
    """The compiles of the program's own code: (source, directory,
    arguments, object) for each."""
    path = os.path.join(build_dir, "compile_commands.json")
    try:
        with open(path, encoding="utf-8") as file:
            entries = json.load(file)
    except (OSError, ValueError) as error:
        fail(f"{path}: {error}")
        return []
    sources = source_root(build_dir)
    source_dir = os.path.join(sources, "src") + os.sep
    found = []
    for entry in entries:
        source = os.path.normpath(os.path.join(entry["directory"],
                                               entry["file"]))
        if not source.startswith(source_dir):
            continue
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        output = entry.get("output")
        if output is None and "-o" in arguments:
            output = arguments[arguments.index("-o") + 1]
        found.append((os.path.relpath(source, sources), entry["directory"],
                      arguments,
                      os.path.join(entry["directory"], output or "")))
    if not found:
        fail(f"{path} holds no compile of the files in {source_dir}")
    return found


def macros(directory, arguments):
    """What the compile's preprocessor ends with, as {name: value}."""
    source = arguments[-1]
    flags = [a for a in without_output(arguments) if a != source]
    result = run([arguments[0], *flags, "-E", "-dM", source], directory)
    if result.returncode != 0:
        fail(f"the preprocessor failed: {result.stderr.strip()}")
        return {}
    defined = {}
    for line in result.stdout.splitlines():
        match = re.match(r"#define (\w+)(?: (.*))?$", line)
        if match:
            defined[match.group(1)] = match.group(2) or ""
    return defined


def takes(directory, arguments, option):
    """Whether the compiler takes the option, with the compile's own flags
    (its target, its C++ library) but not its warnings, on an empty
    file."""
    source = arguments[-1]
    flags = [a for a in without_output(arguments)
             if a != source and not a.startswith("-W")]
    return compiler_takes(directory, (arguments[0], *flags), option)


@functools.cache
def compiler_takes(directory, compiler, option):
    """takes(), asked once for each compiler and its flags: the compiles of
    one build ask alike."""
    result = run([*compiler, "-Werror", "-Wformat", option, "-fsyntax-only",
                  "-x", "c++", "-"], directory)
    return result.returncode == 0


def check_compile(name, directory, arguments, obj, options, taken):
    """Checks one compile; returns whether its C library is glibc."""
    defined = macros(directory, arguments)
    if not defined:
        return False
    fortify = defined.get("_FORTIFY_SOURCE")
    assertions = [m for m in ASSERTIONS if m in defined]
    print(f"{name}: _FORTIFY_SOURCE={fortify or '(none)'}, assertions: "
          f"{', '.join(m + '=' + defined[m] for m in assertions) or '(none)'}")
    if not assertions:
        fail(f"{name}: compiled without the C++ library's assertions")
    if options.no_fortify and fortify is not None:
        fail(f"{name}: compiled with _FORTIFY_SOURCE={fortify}, beside a "
             "sanitizer")
    if options.fortify is not None:
        if fortify is None or not fortify.isdigit():
            fail(f"{name}: compiled without _FORTIFY_SOURCE, not at "
                 f"{options.fortify} or above")
        elif int(fortify) < options.fortify:
            fail(f"{name}: compiled with _FORTIFY_SOURCE={fortify}, below "
                 f"{options.fortify}")
    glibc = "__GLIBC__" in defined
    if not options.guide:
        return glibc
    windows = "_WIN32" in defined
    sanitized = any(a.startswith("-fsanitize=") for a in arguments)
    for option, stand_in in guide_options():
        if windows and option == "-fstack-protector-strong":
            continue
        if sanitized:
            option = option.replace("-ftrivial-auto-var-init=zero",
                                    "-ftrivial-auto-var-init=pattern")
        found = taken.setdefault(option, set())
        if option in arguments:
            found.add("on")
        elif stand_in and any(re.match(stand_in, a) for a in arguments):
            found.add("the packager's own")
        elif not takes(directory, arguments, option):
            found.add("not taken by the compiler")
        else:
            found.add("missing")
            fail(f"{name}: compiled without {option}, which the compiler "
                 "takes")
    if sanitized and "-ftrivial-auto-var-init=zero" in arguments:
        fail(f"{name}: -ftrivial-auto-var-init=zero beside a sanitizer")
    # The marks are ELF's: a Windows object has none to show.
    if "-fcf-protection=full" in arguments and not windows:
        notes = run(["readelf", "-n", obj])
        if notes.returncode != 0:
            fail(f"{obj}: readelf cannot read it")
        elif not re.search(r"x86 feature: IBT, SHSTK", notes.stdout):
            fail(f"{obj}: not marked for IBT and SHSTK")
    return glibc


def check_fortified(program, dynamic, glibc):
    """Fortification as the linked program holds it: glibc's checked calls
    (__*_chk) where its C library has them. musl's headers have none, so a
    program on musl holds none, whatever _FORTIFY_SOURCE it was built
    with."""
    if not glibc:
        print(f"{program}: fortified: no checked call, as its C library "
              "(not glibc: musl) has none")
        return
    symbols = run(["readelf", "--dyn-syms", "-W", program])
    checked = sorted(set(re.findall(r"\b(__\w+_chk)\b", symbols.stdout)))
    if "libc.so" not in dynamic:
        fail(f"{program}: built on glibc, but static: its checked calls "
             "cannot be read from its imports")
    elif not checked:
        fail(f"{program}: built on glibc with _FORTIFY_SOURCE, but it "
             "holds no checked call")
    else:
        print(f"{program}: fortified: {', '.join(checked)}")


def check_program(program, options, glibc):
    dynamic = run(["readelf", "-d", program])
    segments = run(["readelf", "-lW", program])
    if dynamic.returncode != 0 or segments.returncode != 0:
        fail(f"{program}: readelf cannot read it")
        return
    flags_1 = re.search(r"\(FLAGS_1\)\s+Flags: (.*)", dynamic.stdout)
    flags_1 = flags_1.group(1).split() if flags_1 else []
    print(f"{program}: FLAGS_1 {' '.join(flags_1) or '(none)'}")
    for flag in ("NOW", "PIE"):
        if flag not in flags_1:
            fail(f"{program}: FLAGS_1 without {flag}")
    if "GNU_RELRO" not in segments.stdout:
        fail(f"{program}: no GNU_RELRO: relocations stay writable")
    stack = re.search(r"GNU_STACK(?:\s+\S+){5}\s+(\S+)", segments.stdout)
    if not stack:
        fail(f"{program}: no GNU_STACK: the stack may be executable")
    elif "E" in stack.group(1):
        fail(f"{program}: an executable stack ({stack.group(1)})")
    if options.fortify is not None:
        check_fortified(program, dynamic.stdout, glibc)
    needs = run([os.path.join(ROOT, "tests", "needs_c_library_only.sh"),
                 "readelf", program])
    if needs.returncode != 0:
        fail(needs.stdout.strip() or needs.stderr.strip())


def main():
    parser = argparse.ArgumentParser(
        usage=__doc__.split("\n\n")[1].strip())
    level = parser.add_mutually_exclusive_group()
    level.add_argument("--fortify", type=int, metavar="LEVEL")
    level.add_argument("--no-fortify", action="store_true")
    parser.add_argument("--guide", action="store_true")
    parser.add_argument("--program")
    parser.add_argument("build_dir")
    if len(sys.argv) > 1 and sys.argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    options = parser.parse_args()
    taken = {}
    glibc = False
    for source, directory, arguments, obj in compiles(options.build_dir):
        on_glibc = check_compile(source, directory, arguments, obj, options,
                                 taken)
        # The program's C library is that of its own compiles: a build
        # against musl compiles the library for the tests on glibc too.
        if f"{os.sep}numcheck.dir{os.sep}" in obj:
            glibc |= on_glibc
    if options.guide:
        for option, found in sorted(taken.items()):
            print(f"{option}: {', '.join(sorted(found))}")
    if options.program:
        check_program(options.program, options, glibc)
    if failures:
        return 1
    print("hardening_check.py: every check held")
    return 0


if __name__ == "__main__":
    sys.exit(main())
