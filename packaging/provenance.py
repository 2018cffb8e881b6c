#!/usr/bin/env python3
"""How each file of a release was made: SLSA provenance v1 in an in-toto
Statement v1.

    provenance.py make OUTPUT FILES COMMIT BUILD_DIR...
    provenance.py check PROVENANCE RELEASE COMMIT

  make   writes OUTPUT: its subjects are the files in the directory FILES
         by SHA-256, but SHA256SUMS, the signatures and OUTPUT itself; its
         build definition names the commit, SOURCE_DATE_EPOCH, the source
         archive's digest, and, as resolved dependencies, the Debian
         package and version (dpkg, as the release runs) of every file
         that the builds in each BUILD_DIR read: the compiler and its
         programs, the binutils, each header that a compile read (its
         dependency files), what the link took (numcheck.map), and the
         release's own tools. No time, host, path or user of the run is
         in it: the same commit on the same tools gives the same bytes.
  check  holds PROVENANCE against the files in the directory RELEASE and
         this machine: each subject's digest is its file's, and every file
         is a subject; the commit is COMMIT; each package's version is the
         one that dpkg-query shows.

packaging/release_steps.sh runs both. Ends with status 1, saying why,
where a check does not hold, and 2 on a usage error.
"""
import glob
import hashlib
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
# pylint: disable-next=wrong-import-position
from components import linked_files, owners, versions  # noqa: E402

STATEMENT = "https://in-toto.io/Statement/v1"
PREDICATE = "https://slsa.dev/provenance/v1"
BUILD_TYPE = "tag:example.org,2027:numcheck/release/v1"
# The tools of the release's own whose output reaches the bytes.
TOOLS = ["cmake", "cpack", "dpkg-deb", "rpmbuild", "tar", "gzip", "zip",
         "git", "touch"]
NOT_SUBJECTS = ("SHA256SUMS",)


def fail(message):
    print(f"provenance.py: {message}", file=sys.stderr)
    sys.exit(1)


def run(arguments):
    result = subprocess.run(arguments, capture_output=True, text=True,
                            check=False)
    if result.returncode != 0:
        fail(f"{' '.join(arguments)}: {result.stderr.strip()}")
    return result.stdout


def sha256(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def subjects(directory, own):
    names = sorted(n for n in os.listdir(directory)
                   if n not in NOT_SUBJECTS and not n.endswith(".asc")
                   and n != own and not n.startswith("."))
    return [{"name": n, "digest": {"sha256": sha256(os.path.join(directory,
                                                                 n))}}
            for n in names]


def compiler_settings(build_dir):
    """{name: value} of what CMake found of the build's C++ compiler."""
    found = {}
    for path in glob.glob(os.path.join(build_dir, "CMakeFiles", "*",
                                       "CMakeCXXCompiler.cmake")):
        with open(path, encoding="utf-8") as file:
            for line in file:
                match = re.match(r'set\((CMAKE_\w+) "(/[^"]*)"\)$', line)
                if match:
                    found[match.group(1)] = match.group(2)
    return found


def read_files(build_dir):
    """The files that the build read: its compiler and what it runs, the
    binutils, every header of its compiles, and what its link took."""
    settings = compiler_settings(build_dir)
    compiler = settings.get("CMAKE_CXX_COMPILER")
    if not compiler:
        fail(f"{build_dir} names no C++ compiler")
    paths = {settings[name] for name in ("CMAKE_CXX_COMPILER", "CMAKE_AR",
                                         "CMAKE_RANLIB", "CMAKE_LINKER")
             if name in settings}
    for program in ("cc1plus", "collect2", "as", "ld", "strip"):
        found = run([compiler, f"-print-prog-name={program}"]).strip()
        if os.path.isabs(found):
            paths.add(found)
    for depfile in glob.glob(os.path.join(build_dir, "src", "**", "*.o.d"),
                             recursive=True):
        with open(depfile, encoding="utf-8") as file:
            words = file.read().replace("\\\n", " ").split()
        paths.update(w for w in words if w.startswith("/usr/"))
    paths.update(linked_files(os.path.join(build_dir, "numcheck.map")))
    return paths


def packages(paths):
    """{package with its architecture: version} of the Debian packages
    that installed the files."""
    return versions(sorted(set(owners(paths).values())))


def dependency(package, version):
    name, _, arch = package.partition(":")
    purl = f"pkg:deb/debian/{name.replace('+', '%2B')}@{version}"
    if arch:
        purl += f"?arch={arch}"
    return {"uri": purl, "name": package, "annotations": {"version": version}}


def make(output, directory, commit, build_dirs):
    own = os.path.basename(output)
    archives = [s for s in subjects(directory, own)
                if s["name"].endswith(".tar.gz") and "-linux-" not in
                s["name"]]
    if len(archives) != 1:
        fail(f"{directory} holds {len(archives)} source archives, not one")
    paths = set()
    for build_dir in build_dirs:
        paths |= read_files(build_dir)
    for tool in TOOLS:
        found = run(["sh", "-c", 'command -v "$1"', "sh", tool]).strip()
        paths.add(found)
    statement = {
        "_type": STATEMENT,
        "subject": subjects(directory, own),
        "predicateType": PREDICATE,
        "predicate": {
            "buildDefinition": {
                "buildType": BUILD_TYPE,
                "externalParameters": {
                    "commit": commit,
                    "SOURCE_DATE_EPOCH": os.environ["SOURCE_DATE_EPOCH"],
                    "sourceArchive": archives[0],
                    # --no-tests leaves the files as they are.
                    "options": [],
                },
                "resolvedDependencies": [
                    dependency(p, v) for p, v in sorted(packages(paths)
                                                        .items())],
            },
            "runDetails": {"builder": {"id": BUILD_TYPE}},
        },
    }
    with open(output, "w", encoding="utf-8") as file:
        json.dump(statement, file, indent=2, sort_keys=True)
        file.write("\n")


def check(path, directory, commit):
    try:
        with open(path, encoding="utf-8") as file:
            statement = json.load(file)
        definition = statement["predicate"]["buildDefinition"]
        named = {s["name"]: s["digest"]["sha256"]
                 for s in statement["subject"]}
        dependencies = definition["resolvedDependencies"]
        recorded = definition["externalParameters"]["commit"]
    except (OSError, ValueError, KeyError, TypeError) as error:
        fail(f"{path}: {error!r}")
    problems = []
    if statement.get("_type") != STATEMENT or \
            statement.get("predicateType") != PREDICATE:
        problems.append("not an in-toto Statement v1 of SLSA provenance v1")
    if recorded != commit:
        problems.append(f"it names commit {recorded}, not {commit}")
    files = {s["name"]: s["digest"]["sha256"]
             for s in subjects(directory, os.path.basename(path))}
    for name in sorted(set(files) | set(named)):
        if name not in named:
            problems.append(f"{name} is no subject")
        elif name not in files:
            problems.append(f"its subject {name} is not in {directory}")
        elif files[name] != named[name]:
            problems.append(f"{name} is not the file that it names")
    shown = versions([d["name"] for d in dependencies])
    for entry in dependencies:
        version = entry["annotations"]["version"]
        if shown.get(entry["name"]) != version:
            problems.append(f"{entry['name']} {version}: dpkg-query shows "
                            f"{shown.get(entry['name'])}")
    if problems:
        fail(f"{path}: " + "; ".join(problems))
    print(f"provenance.py: {os.path.basename(path)} names each file by its "
          f"digest, commit {commit} and {len(dependencies)} packages as "
          "installed here")


def main():
    arguments = sys.argv[1:]
    if arguments[:1] in (["-h"], ["--help"]):
        print(__doc__.strip())
        return
    if arguments[:1] == ["make"] and len(arguments) >= 5:
        make(arguments[1], arguments[2], arguments[3], arguments[4:])
    elif arguments[:1] == ["check"] and len(arguments) == 4:
        check(arguments[1], arguments[2], arguments[3])
    else:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
