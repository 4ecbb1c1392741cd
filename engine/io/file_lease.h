#pragma once

#include <optional>

namespace sembrik {

// Linux leases on an open file: the kernel's own word on whether anyone has it open, which sees
// every user's processes, and a hold that makes other processes' opens wait.

// Whether some process has the file open for writing, asked with a lease on a descriptor opened
// read-only for the question; nothing when no lease may be taken (another user's file without
// the right to lease it, a file system without leases).
std::optional<bool> KernelSeesWriter(int readOnlyHandle);

// A write lease: while it is held, another process's open of the file waits until the lease is
// released (the descriptor closed), for at most the system's lease-break time. 0, or the
// system's reason why not (EAGAIN: another process has the file open).
int TakeWriteLease(int handle);

// Whether another process now waits to open the leased file for writing or to cut it, or the
// lease has run out. An opener for reading only does not count.
bool WriteLeaseBroken(int handle);

}  // namespace sembrik
