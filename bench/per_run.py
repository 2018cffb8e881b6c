#!/usr/bin/env python3
"""CPU time of one short run of each program: "5\\n0\\n" through a pipe.

    per_run.py RUNS ANSWERS PROGRAM...

Runs each program RUNS times, in turn, with standard output on a pipe, and
prints for each the mean CPU time of a run in microseconds, from the
kernel's accounting of the child (wait4). Every run must end with status 0
and write exactly the bytes of the file ANSWERS, or the script fails.
"""
import os
import sys


def cpu_of_one_run(program, answers):
    read_end, write_end = os.pipe()
    os.write(write_end, b"5\n0\n")
    os.close(write_end)
    # The answers are far fewer bytes than a pipe holds: read once it ends.
    out_read, out_write = os.pipe()
    pid = os.posix_spawn(program, [program], os.environ, file_actions=[
        (os.POSIX_SPAWN_DUP2, read_end, 0),
        (os.POSIX_SPAWN_DUP2, out_write, 1),
    ])
    os.close(read_end)
    os.close(out_write)
    _, status, usage = os.wait4(pid, 0)
    with os.fdopen(out_read, "rb") as out:
        written = out.read()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{program} exited with {os.waitstatus_to_exitcode(status)}")
    if written != answers:
        sys.exit(f"{program} answered {written!r}, not {answers!r}")
    return usage.ru_utime + usage.ru_stime


def main():
    runs = int(sys.argv[1])
    with open(sys.argv[2], "rb") as expected:
        answers = expected.read()
    programs = sys.argv[3:]
    totals = [0.0] * len(programs)
    for _ in range(runs):
        for i, program in enumerate(programs):
            totals[i] += cpu_of_one_run(program, answers)
    print(" ".join(f"{total / runs * 1e6:.1f}" for total in totals))


if __name__ == "__main__":
    main()
