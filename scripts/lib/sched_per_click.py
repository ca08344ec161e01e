"""Counts the scheduler events of scripts/perf-sched-clicks per click and per
raw round trip. Arguments: the benchmark's output, `perf script` of the run."""

import re
import sys

bench, sched = open(sys.argv[1]).read(), open(sys.argv[2])
window = re.search(r"timed clicks: (\d+) from (\d+) to (\d+) ns; raw round trips: (\d+) from (\d+) to (\d+) ns", bench)
if not window:
    sys.exit("sched_per_click: the benchmark printed no timed window")
clicks, click_from, click_to, trips, raw_from, raw_to = (int(v) for v in window.groups())

# Lines: comm pid/tid [cpu]? time: event: trace
line_re = re.compile(r"^\s*(.+?)\s+(\d+)/(\d+)\s+(\d+)\.(\d+):\s+(sched:\S+):\s+(.*)$")
process_of = {}  # thread -> process
comm_of_process = {}
events = []
for line in sched:
    m = line_re.match(line)
    if not m:
        continue
    comm, pid, tid, sec, nsec, event, trace = m.groups()
    process_of[int(tid)] = int(pid)
    if pid == tid:
        comm_of_process[int(pid)] = comm  # its main thread's name names the process
    events.append((int(sec) * 10**9 + int(nsec.ljust(9, "0")), event, trace))



def ours(thread, names):
    return comm_of_process.get(process_of.get(thread, -1), "") in names


def count(start, end, names):
    wakeups = switches = 0
    for time, event, trace in events:
        if not start <= time <= end:
            continue
        if event == "sched:sched_wakeup":
            m = re.search(r"pid=(\d+)", trace)
            wakeups += bool(m and ours(int(m.group(1)), names))
        elif event == "sched:sched_switch":
            m = re.search(r"prev_pid=(\d+)", trace)
            switches += bool(m and ours(int(m.group(1)), names))
    return wakeups, switches


w, s = count(click_from, click_to, {"command_latency", "tavlore-sample-"})
print(f"per click (window and viewer threads): wakeups_per_click={w / clicks:.1f} switches_per_click={s / clicks:.1f}")
w, s = count(raw_from, raw_to, {"command_latency", "echo_peer"})
print(f"per raw round trip (two processes): wakeups_per_trip={w / trips:.1f} switches_per_trip={s / trips:.1f}")
