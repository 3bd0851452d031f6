#!/usr/bin/env python3
"""CPU time and resident memory of running processes over the same window.

    process_cost.py SECONDS LABEL=PID [LABEL=PID ...]

CPU time is the sum over every thread of its run time in nanoseconds (/proc/PID/task/*/schedstat),
sampled each second, so figures far below the kernel's 10 ms tick count are still exact; a thread
that starts within the window counts from zero, one that ends loses at most its last second.
Prints one line per process (share of one core, resident memory at the end and its peak) and, for
two or more, the ratio of each later process's CPU time to the first's.
"""
import os
import sys
import time


def thread_times(pid):
    times = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return times
    for tid in tids:
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                times[tid] = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return times


def resident_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def main():
    seconds = int(sys.argv[1])
    processes = [arg.split("=", 1) for arg in sys.argv[2:]]
    first = {pid: thread_times(pid) for _, pid in processes}
    last = {pid: dict(times) for pid, times in first.items()}
    peak = {pid: resident_kb(pid) for _, pid in processes}
    start = time.monotonic()
    while time.monotonic() - start < seconds:
        time.sleep(1)
        for _, pid in processes:
            last[pid].update(thread_times(pid))
            peak[pid] = max(peak[pid], resident_kb(pid))
    elapsed = time.monotonic() - start
    used = {}
    for label, pid in processes:
        ns = sum(total - first[pid].get(tid, 0) for tid, total in last[pid].items())
        used[pid] = ns
        print(f"{label:<24} CPU {100 * ns / 1e9 / elapsed:.3f} % of one core over {elapsed:.0f} s ({ns / 1e9:.2f} s), "
              f"resident {resident_kb(pid) / 1024:.1f} MB (peak {peak[pid] / 1024:.1f} MB)")
    if len(processes) > 1:
        base_label, base_pid = processes[0]
        for label, pid in processes[1:]:
            ratio = used[base_pid] / used[pid] if used[pid] else float("inf")
            print(f"{'':<24} {base_label} / {label}: {ratio:.2f}")


if __name__ == "__main__":
    main()
