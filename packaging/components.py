#!/usr/bin/env python3
"""The code of other projects inside numcheck's programs, found from the
link, and what their licences ask of a release.

    components.py notices MAP DIR
    components.py sbom OUTPUT VERSION COMMIT FILE=MAP...
    components.py check SBOM VERSION COMMIT FILE=MAP...

MAP is the linker's map of a program (the build's numcheck.map). The
objects of other projects that the program holds are the files that the
link loaded whole (start files) and the archives whose members it took;
each is named by the Debian package that installed it, with that
package's version (dpkg). A package that the table below does not know
stops each command: its licence must be read before it ships.

  notices  checks that DIR holds the notice of each component whose
           licence asks that it go with every copy (musl's, mingw-w64's,
           which the build installs), as Debian's package has it
  sbom     writes OUTPUT, an SPDX 2.3 document in JSON: numcheck, and each
           component with its version, its licence, and the release
           files (FILE, its program's MAP) that hold it; dated at
           SOURCE_DATE_EPOCH, so that the same commit gives the same bytes
  check    holds SBOM against the maps: the same components in the same
           files, no more and no fewer; SPDX 2.3's required fields; and
           each licence's identifiers against SPDX's lists, where Debian's
           node-spdx-license-ids and node-spdx-exceptions are installed

Ends with status 1, saying why, where a check does not hold, and 2 on a
usage error. packaging/release_steps.sh runs the first two.
"""
import datetime
import json
import os
import re
import subprocess
import sys

# What numcheck's programs may hold, by the Debian package that installs
# it: the component's name, its licence (SPDX), and the notice that its
# licence asks to go with every copy (its file, and its name in what ships),
# or why it asks for none.
# GCC's runtime is under the GCC Runtime Library Exception, and glibc's
# start files under a linking exception: neither asks for a notice.
KNOWN = [
    (r"musl-dev", "musl", "MIT",
     ("/usr/share/doc/musl-dev/copyright", "musl-copyright")),
    (r"mingw-w64-x86-64-dev", "mingw-w64 runtime", "ZPL-2.1",
     ("/usr/share/doc/mingw-w64-x86-64-dev/copyright",
      "mingw-w64-copyright")),
    (r"libgcc-\d+-dev(-.*-cross)?|gcc-mingw-w64-x86-64-posix", "libgcc",
     "GPL-3.0-or-later WITH GCC-exception-3.1",
     "the GCC Runtime Library Exception asks for no notice"),
    (r"libc6-dev", "glibc start files", "LGPL-2.1-or-later",
     "their linking exception asks for no notice"),
]
# SPDX's lists of licence and exception identifiers, from Debian's
# node-spdx-license-ids and node-spdx-exceptions, where installed.
SPDX_LISTS = ("/usr/share/nodejs/spdx-license-ids/index.json",
              "/usr/share/nodejs/spdx-exceptions/index.json")


def fail(message):
    print(f"{os.path.basename(sys.argv[0])}: {message}", file=sys.stderr)
    sys.exit(1)


def linked_files(map_path):
    """The files of other projects that the link took code from."""
    try:
        with open(map_path, encoding="utf-8", errors="replace") as file:
            text = file.read()
    except OSError as error:
        fail(f"{map_path}: {error.strerror}")
    members = re.search(r"^Archive member included.*?\n(.*?)\n\n\S",
                        text, re.S | re.M)
    archives = set()
    if members:
        for line in members.group(1).splitlines():
            found = re.match(r"(/\S+\.a)\(", line)
            if found:
                archives.add(os.path.realpath(found.group(1)))
    loaded = {os.path.realpath(path)
              for path in re.findall(r"^LOAD (/\S+\.o(?:bj)?)$", text, re.M)}
    if not loaded:
        fail(f"{map_path} loads no start file: is it a linker's map?")
    return sorted(archives | loaded)


def owners(paths):
    """{path: the Debian package, with its architecture where it has one,
    that installed the file}, for each path, as it resolves. dpkg knows
    some by the names that they had before /bin became /usr/bin."""
    wanted = {os.path.realpath(p) for p in paths}
    found = {}
    for attempt in range(2):
        asked = sorted(p for p in wanted if p not in found)
        if attempt:
            asked = [p[4:] if p.startswith("/usr/") else p for p in asked]
        said = subprocess.run(["dpkg", "-S", *asked], capture_output=True,
                              text=True, check=False)
        for line in said.stdout.splitlines():
            package, _, path = line.partition(": ")
            if "," not in package and not package.startswith("diversion"):
                found["/usr" + path if attempt else path] = package
    missing = sorted(p for p in wanted if p not in found)
    if missing:
        fail("no Debian package installed these: " + ", ".join(missing))
    return found


def versions(names):
    """{package: its version, as dpkg-query shows it} of the packages."""
    said = subprocess.run(["dpkg-query", "-W", "-f",
                           "${binary:Package} ${Version}\n", *names],
                          capture_output=True, text=True, check=False)
    shown = dict(line.split(" ", 1) for line in said.stdout.splitlines())
    missing = sorted(set(names) - set(shown))
    if missing:
        fail("dpkg-query knows no version of " + ", ".join(missing))
    return shown


def components(map_path):
    """{Debian package: (component, licence, notice, version)} of the
    program: one entry for each package, with its architecture."""
    owned = owners(linked_files(map_path))
    shown = versions(sorted(set(owned.values())))
    found = {}
    for path, package in sorted(owned.items()):
        for pattern, name, licence, notice in KNOWN:
            if re.fullmatch(pattern, package.split(":")[0]):
                found[package] = (name, licence, notice, shown[package])
                break
        else:
            fail(f"{map_path}: {path}, of {package} {shown[package]}, is "
                 "linked in, and its licence has not been read")
    return found


def notices(map_path, directory):
    for name, licence, notice, _ in sorted(components(map_path).values()):
        if isinstance(notice, str):
            continue  # why its licence asks for none
        source, shipped_name = notice
        shipped = os.path.join(directory, shipped_name)
        try:
            with open(shipped, "rb") as ours, open(source, "rb") as theirs:
                same = ours.read() == theirs.read()
        except OSError as error:
            fail(f"{shipped}: {error.strerror}: {name}'s licence ({licence}) "
                 "asks that its notice go with every copy")
        if not same:
            fail(f"{shipped} is not {source}, the notice of {name}")
    print(f"components.py: {directory} holds each notice that {map_path} "
          "asks for")


def spdx_id(text):
    return "SPDXRef-" + re.sub(r"[^A-Za-z0-9.-]+", "-", text)


def document(version, commit, pairs):
    """The SPDX document of the release files in `pairs` (FILE=MAP)."""
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", "0"))
    created = datetime.datetime.fromtimestamp(epoch, datetime.timezone.utc)
    held = {}  # Debian package -> (component, licence, notice, version,
    #                                files)
    for pair in pairs:
        file, _, map_path = pair.partition("=")
        if not map_path:
            fail(f"not FILE=MAP: {pair}")
        for package, (name, licence, notice, held_version) in \
                components(map_path).items():
            held.setdefault(package, (name, licence, notice, held_version,
                                      set()))[4].add(file)
    numcheck = spdx_id("numcheck")
    packages = [{
        "SPDXID": numcheck, "name": "numcheck", "versionInfo": version,
        "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
        "licenseConcluded": "MIT", "licenseDeclared": "MIT",
        "copyrightText": "NOASSERTION",
        "comment": f"Built from commit {commit}."}]
    relationships = [{"spdxElementId": "SPDXRef-DOCUMENT",
                      "relationshipType": "DESCRIBES",
                      "relatedSpdxElement": numcheck}]
    for package, (name, licence, notice, held_version, files) in \
            sorted(held.items()):
        packages.append({
            "SPDXID": spdx_id(package), "name": name,
            "versionInfo": held_version,
            "supplier": "Organization: Debian",
            "downloadLocation": "NOASSERTION", "filesAnalyzed": False,
            "licenseConcluded": licence, "licenseDeclared": licence,
            "copyrightText": "NOASSERTION",
            "comment": f"From Debian's package {package}; linked into "
                       + ", ".join(sorted(files)) + "; "
                       + (notice if isinstance(notice, str)
                          else f"its notice ships as {notice[1]}")
                       + "."})
        relationships.append({"spdxElementId": numcheck,
                              "relationshipType": "STATIC_LINK",
                              "relatedSpdxElement": spdx_id(package)})
    return {
        "spdxVersion": "SPDX-2.3", "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT", "name": f"numcheck-{version}",
        "documentNamespace":
            f"https://spdx.org/spdxdocs/numcheck-{version}-{commit}",
        "creationInfo": {"created": created.strftime("%Y-%m-%dT%H:%M:%SZ"),
                         "creators": ["Tool: numcheck components.py"]},
        "packages": packages, "relationships": relationships}


REQUIRED = {
    "document": ["spdxVersion", "dataLicense", "SPDXID", "name",
                 "documentNamespace", "creationInfo"],
    "creationInfo": ["created", "creators"],
    "package": ["SPDXID", "name", "downloadLocation"],
}


def check(sbom_path, version, commit, pairs):
    try:
        with open(sbom_path, encoding="utf-8") as file:
            sbom = json.load(file)
    except (OSError, ValueError) as error:
        fail(f"{sbom_path}: {error}")
    problems = [f"no {field}" for field in REQUIRED["document"]
                if field not in sbom]
    problems += [f"creationInfo without {field}"
                 for field in REQUIRED["creationInfo"]
                 if field not in sbom.get("creationInfo", {})]
    for package in sbom.get("packages", []):
        problems += [f"a package without {field}: {package}"
                     for field in REQUIRED["package"] if field not in package]
    if sbom.get("spdxVersion") != "SPDX-2.3":
        problems.append(f"spdxVersion {sbom.get('spdxVersion')}, not SPDX-2.3")
    known = set()
    for path in SPDX_LISTS:
        try:
            with open(path, encoding="utf-8") as file:
                known.update(json.load(file))
        except OSError:
            print(f"components.py: skipped: {path} is missing, and so is "
                  "the check of the licences' identifiers")
            known = None
            break
    for package in sbom.get("packages", []) if known else []:
        for field in ("licenseConcluded", "licenseDeclared"):
            for word in re.split(r"[()\s]+", package.get(field, "")):
                if word and word not in known | {"AND", "OR", "WITH",
                                                 "NOASSERTION", "NONE"}:
                    problems.append(f"{package.get('name')}: {word} is no "
                                    "SPDX identifier")
    expected = document(version, commit, pairs)
    ours = {p["SPDXID"]: p for p in expected["packages"]}
    theirs = {p.get("SPDXID"): p for p in sbom.get("packages", [])}
    for name in sorted(set(ours) - set(theirs)):
        problems.append(f"the link holds {name}, which it does not name")
    for name in sorted(set(theirs) - set(ours)):
        problems.append(f"it names {name}, which the link does not hold")
    for name in sorted(set(ours) & set(theirs)):
        if ours[name] != theirs[name]:
            problems.append(f"it says otherwise of {name} than the link")
    if sbom.get("relationships") != expected["relationships"]:
        problems.append("its relationships are not those of the link")
    if problems:
        fail(f"{sbom_path}: " + "; ".join(problems))
    print(f"components.py: {sbom_path} names what the link holds: "
          + ", ".join(sorted(ours)))


def main():
    arguments = sys.argv[1:]
    if arguments[:1] in (["-h"], ["--help"]):
        print(__doc__.strip())
        return
    usage = {"notices": 3, "sbom": 5, "check": 5}
    if not arguments or arguments[0] not in usage or \
            len(arguments) < usage[arguments[0]]:
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        sys.exit(2)
    command = arguments[0]
    if command == "notices":
        notices(arguments[1], arguments[2])
    elif command == "sbom":
        sbom = document(arguments[2], arguments[3], arguments[4:])
        with open(arguments[1], "w", encoding="utf-8") as file:
            json.dump(sbom, file, indent=2, sort_keys=True)
            file.write("\n")
    else:
        check(arguments[1], arguments[2], arguments[3], arguments[4:])


if __name__ == "__main__":
    main()
