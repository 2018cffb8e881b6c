#!/usr/bin/env python3
"""Runs a program on an input file and prints what the kernel accounted to it.

    cpu_time.py PROGRAM INPUT file|pipe OUTPUT

Standard output goes to the file OUTPUT, or through a pipe to cat, which
writes it there, so that the run that is measured can be checked. Prints
"CPU-seconds wall-seconds peak-KiB" for the program alone, from wait4's
resource usage, which counts in microseconds.
"""
import os
import subprocess
import sys
import time


def main():
    program, input_path, to, output_path = sys.argv[1:5]
    with open(input_path, "rb") as stdin, open(output_path, "wb") as output:
        consumer = None
        if to == "pipe":
            read_end, write_end = os.pipe()
            consumer = subprocess.Popen(["cat"], stdin=read_end, stdout=output)
            os.close(read_end)
            stdout = write_end
        else:
            stdout = os.dup(output.fileno())
        start = time.monotonic()
        child = subprocess.Popen([program], stdin=stdin, stdout=stdout)
        os.close(stdout)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.monotonic() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        if consumer and consumer.wait() != 0:
            sys.exit(f"cat, which read {program}'s output, failed")
    if child.returncode != 0:
        sys.exit(f"{program} exited with {child.returncode}")
    print(f"{usage.ru_utime + usage.ru_stime:.6f} {wall:.6f} {usage.ru_maxrss}")


if __name__ == "__main__":
    main()
