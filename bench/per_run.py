#!/usr/bin/env python3
"""CPU time of one short run of each program: "5\\n0\\n" through a pipe.

    per_run.py RUNS PROGRAM...

Runs each program RUNS times, in turn, with standard output on /dev/null,
and prints for each the mean CPU time of a run in microseconds, from the
kernel's accounting of the child (wait4).
"""
import os
import sys


def cpu_of_one_run(program):
    read_end, write_end = os.pipe()
    os.write(write_end, b"5\n0\n")
    os.close(write_end)
    null = os.open(os.devnull, os.O_WRONLY)
    pid = os.posix_spawn(program, [program], os.environ, file_actions=[
        (os.POSIX_SPAWN_DUP2, read_end, 0),
        (os.POSIX_SPAWN_DUP2, null, 1),
    ])
    os.close(read_end)
    os.close(null)
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"{program} exited with {os.waitstatus_to_exitcode(status)}")
    return usage.ru_utime + usage.ru_stime


def main():
    runs = int(sys.argv[1])
    programs = sys.argv[2:]
    totals = [0.0] * len(programs)
    for _ in range(runs):
        for i, program in enumerate(programs):
            totals[i] += cpu_of_one_run(program)
    print(" ".join(f"{total / runs * 1e6:.1f}" for total in totals))


if __name__ == "__main__":
    main()
