#!/usr/bin/env python3
"""The release's process control: packaging/release.sh takes the arguments
and starts it as `release.py [--no-tests] [--sign KEY] DIR`; it runs the
steps, packaging/release_steps.sh, as one child, then moves their files
into DIR.

All that the steps start runs in a PID namespace of its own, where this
program, started again, is process 1: once it has killed every other
process there, nothing that the release started still runs, whatever
group, session or environment it took. Where the system refuses one, it
runs as a child subreaper: the orphans of what the steps started become
its own children, and the cleanup ends all that descends from it.
"""
import ctypes
import errno
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# Started with -I, which keeps this directory off the path; and no
# bytecode of it, which would be a file in the work tree.
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True
from descendants import descendants  # noqa: E402 pylint: disable=C0413
STOPS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGPIPE)
LIBC = ctypes.CDLL(None, use_errno=True)
PR_SET_CHILD_SUBREAPER = 36
AT_FDCWD = -100
RENAME_NOREPLACE = 1


def say(line, fd=2):
    """A line on standard error, or on the descriptor, whose reader may
    have gone. Written directly: Python would try a buffered one again as
    it exits, and fail its status."""
    try:
        os.write(fd, (line + "\n").encode())
    except OSError:
        pass


def place(source, target):
    """Renames the file, never over another: all or nothing, in one call
    where the file system has it (RENAME_NOREPLACE); else, as mv -n does,
    after a look that finds none by that name. Returns the errno, or 0."""
    if LIBC.renameat2(AT_FDCWD, source.encode(), AT_FDCWD, target.encode(),
                      RENAME_NOREPLACE) == 0:
        return 0
    error = ctypes.get_errno()
    if error != errno.EINVAL:  # FUSE's, disorderfs' among them, has it not
        return error
    if os.path.lexists(target):
        return errno.EEXIST
    try:
        os.rename(source, target)
    except OSError as failure:
        return failure.errno
    return 0


def tools_environment():
    """What the tools see, so that nothing a user has set (compilers and
    their flags, CMake's variables, DESTDIR, TAR_OPTIONS, GZIP, ZIPOPT, a
    HOME with tools' settings, a library to preload) reaches the bytes.
    Kept: where the tools are, where the work directory goes, how many
    builds run at once, a SOURCE_DATE_EPOCH that was given, and a clock
    that faketime fakes (its FAKETIME, and only beside it its library in
    LD_PRELOAD, its NO_FAKE_STAT and the shared memory of its clock, which
    its process of that name, or this one, keeps for the whole release: a
    tool's own in a PID namespace would be named as another's was), so
    that a check can show that no tool's clock reaches the bytes."""
    kept = {"PATH": os.environ.get("PATH", os.defpath), "LC_ALL": "C",
            "TZ": "UTC"}
    names = ["TMPDIR", "CMAKE_BUILD_PARALLEL_LEVEL", "SOURCE_DATE_EPOCH"]
    if os.environ.get("FAKETIME"):
        names += ["FAKETIME", "LD_PRELOAD", "NO_FAKE_STAT",
                  "FAKETIME_SHARED"]
    kept.update((n, os.environ[n]) for n in names if os.environ.get(n))
    return kept


def exit_as(status):
    """Ends as the status says: by the signal that it stands for, as a
    caller expects (a shell's loop stops too), or with it."""
    number = -status if status < 0 else status - 128
    if number > 0 and os.getpid() != 1:
        signal.signal(number, signal.SIG_DFL)
        os.kill(os.getpid(), number)
    sys.exit(128 + number if number > 0 else status)


def in_namespace(arguments):
    """Runs this program again as process 1 of a namespace of its own, and
    passes on each signal that stops the release; returns the refusal
    where the system refuses one. The namespace's process leads a session
    of its own, with no controlling terminal, where nothing can stop it for
    reading the terminal, or for writing there under `stty tostop`; unshare
    has a process group of its own, and sends it SIGTERM if killed."""
    namespace = ["unshare", "--pid", "--kill-child=SIGTERM"]
    if os.getuid() != 0:
        namespace.append("--map-current-user")
    tried = subprocess.run([*namespace, "true"], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, check=False)
    if tried.returncode != 0:
        return tried.stderr.strip() or "unshare failed"
    inside = subprocess.Popen(
        [*namespace, "setsid", sys.executable, "-I", __file__, *arguments],
        env=tools_environment(), stdin=subprocess.DEVNULL, process_group=0)

    def pass_on(number, _):
        path = f"/proc/{inside.pid}/task/{inside.pid}/children"
        try:
            with open(path, encoding="ascii") as children:
                pids = [int(pid) for pid in children.read().split()]
        except OSError:
            pids = []
        for pid in pids or [inside.pid]:
            try:
                os.kill(pid, number)
            except OSError:
                pass

    for number in STOPS:
        signal.signal(number, pass_on)
    exit_as(inside.wait())
    return None  # not reached


class Release:
    """One release: where it stands, and all that its cleanup needs."""

    def __init__(self, given, tests, signing):
        self.given = given
        self.tests = tests
        self.signing = signing   # the key and gpg's home, or nothing
        self.step = "the check of DIR"
        self.out = self.work = self.files = None
        self.steps = None        # the steps' process
        self.placed = []         # the files whose rename into DIR began
        self.stopped_by = None   # the signal that stopped it
        self.ending = False

    def stop(self, number, _):
        """A signal stops the release: the steps end, and so does the rest
        in the cleanup. Any further signal, such as the second hangup of a
        closing terminal, is ignored, and the cleanup is not cut short."""
        if self.stopped_by is not None or self.ending:
            return
        self.stopped_by = number
        for each in STOPS:
            signal.signal(each, signal.SIG_IGN)
        if self.steps is not None:
            try:
                os.killpg(self.steps.pid, signal.SIGTERM)
            except OSError:
                pass

    def make(self):
        """Makes the release in DIR; returns the exit status."""
        os.makedirs(self.given, exist_ok=True)
        self.out = os.path.abspath(self.given)
        if os.listdir(self.out):
            say(f"release.sh: {self.out} is not empty")
            return 1
        self.step = "the work directory"
        self.work = tempfile.mkdtemp()
        # A HOME of its own, empty: no tool finds a user's settings there
        # (rpm's macros, rpmlint's and lintian's). And the tools' temporary
        # files, which go with the work directory: lintian and Wine's
        # server leave theirs behind.
        environment = tools_environment()
        environment["HOME"] = os.path.join(self.work, "home")
        environment["TMPDIR"] = os.path.join(self.work, "tmp")
        os.mkdir(environment["HOME"])
        os.mkdir(environment["TMPDIR"])
        # A full disk fails a file here, before any file is in place; a
        # rename within one file system cannot fail half done.
        self.step = f"the hidden directory in {self.out}"
        self.files = tempfile.mkdtemp(prefix=".release.", dir=self.out)
        started = time.time()
        if self.stopped_by is not None:
            return 1
        # The steps report each step as it begins in the work directory's
        # file `step`. In a session of their own, a terminal's signals
        # reach them only through the release.
        self.steps = subprocess.Popen(
            ["bash", os.path.join(HERE, "release_steps.sh"),
             "ON" if self.tests else "OFF", self.work, self.files,
             *self.signing],
            env=environment, stdin=subprocess.DEVNULL, start_new_session=True)
        if self.stopped_by is not None:
            os.killpg(self.steps.pid, signal.SIGTERM)
        status = self.steps.wait()
        self.step = self.reported_step()
        if status < 0 and self.stopped_by is None:
            # A reader of their output that has gone, say.
            self.stopped_by = -status
        if status != 0 or self.stopped_by is not None:
            return status if status > 0 else 1
        self.step = f"the release: into {self.out}"
        say(f"== {self.step} ({int(time.time()) - int(started)} s)", 1)
        for name in sorted(os.listdir(self.files)):
            if self.stopped_by is not None:
                return 1
            self.placed.append(name)
            error = place(os.path.join(self.files, name),
                          os.path.join(self.out, name))
            if error == errno.EEXIST:
                say(f"release.sh: {self.out}/{name} appeared while the "
                    "release was made; it is left as it was")
                return 1
            if error:
                say(f"release.sh: {name}: {os.strerror(error)}")
                return 1
        os.rmdir(self.files)
        self.ending = True
        subprocess.run(["ls", "-l", self.out], check=False)
        if not self.signing:
            say("The release is unsigned: --sign KEY signs its source "
                "archive and SHA256SUMS.", 1)
        return 0

    def reported_step(self):
        try:
            with open(os.path.join(self.work, "step"), encoding="utf-8") as f:
                return f.read().rstrip("\n") or self.step
        except OSError:
            return self.step

    @staticmethod
    def end_started():
        """Ends every process that the release started and that still
        runs: SIGTERM first, which lets a release that this one started
        clean up after itself, then, for what is left after half a second,
        SIGKILL, until none is left. As process 1 of the namespace, it
        signals every other process there (-1); as their adopter, what
        descends from it. It reaps each, and returns what still runs after
        5 s."""
        for tries in range(56):
            try:
                while os.waitpid(-1, os.WNOHANG)[0] != 0:
                    pass
            except ChildProcessError:
                pass
            if os.getpid() == 1:
                try:
                    os.kill(-1, 0)
                    left = [-1]
                except ProcessLookupError:
                    left = []
            else:
                left = descendants(os.getpid())
            if not left or tries == 55:
                return left
            number = signal.SIGTERM if tries < 5 else signal.SIGKILL
            for pid in left:
                try:
                    os.kill(pid, number)
                except OSError:
                    pass
            time.sleep(0.1)
        return []

    def finish(self, status):
        """Cleans up after any end, says where a release stopped, and
        returns the exit status."""
        self.ending = True
        for number in STOPS:
            signal.signal(number, signal.SIG_IGN)
        left = self.end_started()
        if left and os.getpid() == 1:
            say("release.sh: what it started still runs after 5 s")
        elif left:
            # Named, so that whoever ran it can see to them: a process in
            # uninterruptible sleep outlives SIGKILL.
            named = []
            for pid in left:
                try:
                    with open(f"/proc/{pid}/comm", encoding="utf-8") as comm:
                        named.append(f"{pid} ({comm.read().strip()})")
                except OSError:
                    pass
            say("release.sh: what it started still runs after 5 s: "
                + " ".join(named))
        finished = status == 0 and self.stopped_by is None
        cleaned = True
        if not finished and self.files:
            # A release is whole, or not there at all. A file in DIR is the
            # release's own once its rename has taken it from the hidden
            # directory.
            for name in self.placed:
                if not os.path.lexists(os.path.join(self.files, name)):
                    try:
                        os.remove(os.path.join(self.out, name))
                    except OSError:
                        cleaned = False
            shutil.rmtree(self.files, ignore_errors=True)
            cleaned = cleaned and not os.path.lexists(self.files)
        # The tools' own files go with it: their HOME and TMPDIR are in it.
        if self.work:
            shutil.rmtree(self.work, ignore_errors=True)
        if not finished:
            why = f"release.sh: stopped at {self.step}"
            if self.stopped_by is not None:
                why += f", by {signal.Signals(self.stopped_by).name}"
                status = -self.stopped_by
            if not self.files:
                say(why)
            elif cleaned:
                say(f"{why}: it left nothing in {self.out}")
            else:
                say(f"{why}: what it could not remove is still in {self.out}")
        if finished:
            return 0
        return status or 1


def main():
    arguments = sys.argv[1:]
    signing = []
    if "--sign" in arguments[:-1]:
        key = arguments[arguments.index("--sign") + 1]
        if "--gnupghome" not in arguments:
            # The caller's keyring, which reaches gpg alone: the tools
            # have a HOME of their own.
            home = os.environ.get("GNUPGHOME") or os.path.join(
                os.path.expanduser("~"), ".gnupg")
            arguments[-1:-1] = ["--gnupghome", os.path.abspath(home)]
        signing = [key, arguments[arguments.index("--gnupghome") + 1]]
    if os.getpid() != 1:
        refusal = in_namespace(arguments)
        say(f"release.sh: no PID namespace of its own here ({refusal}): the "
            "cleanup ends what descends from the release, not what "
            "something else starts for it, nor a process hidden from this "
            "user, nor one that forks on and on")
        if LIBC.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            say("release.sh: cannot adopt orphans: "
                + os.strerror(ctypes.get_errno()))
            sys.exit(1)
    release = Release(arguments[-1], "--no-tests" not in arguments[:-1],
                      signing)
    for number in STOPS:
        signal.signal(number, release.stop)
    status = 1
    try:
        status = release.make()
    except OSError as error:
        where = f"{error.filename}: " if error.filename else ""
        say(f"release.sh: {where}{error.strerror or error}")
    exit_as(release.finish(status))


if __name__ == "__main__":
    main()
