#pragma once
// Process groups whose number cannot name a stranger: a child's end seen
// without reaping it, and the signals of a process to the group it is in
// itself. A group's number is a process id; the kernel gives it to no new
// process while the group still has a member, a zombie included, so it is
// safe to signal only while a known member holds it. Host terms, as spawn.h.

#include <sys/types.h>

// Whether the child `pid` has ended, seen without reaping it: its zombie, and
// with it the number of the group it leads, stays until the caller reaps it.
// 1 ended, 0 still running, -1 no such child (someone else reaped it).
int ChildEnded(pid_t pid);

// Whether this process is a member of the process group `group`.
bool InProcessGroup(pid_t group);

// Sends `sig` to every process of this process's own group, itself included
// (SIGKILL ends it too): the one group whose number cannot have gone to
// another while the sender lives. Returns what kill(2) returns.
int SignalOwnGroup(int sig);
