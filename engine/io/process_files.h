#pragma once

#include <sys/types.h>

#include "engine/io/other_writer.h"

namespace sembrik {

// Looks through every process but this one for a descriptor naming the file (by device and
// inode, whatever path it was opened by) that was opened for writing. A process whose descriptors
// this user may not read shows nothing either way.
OtherWriter FindWriterAmongProcesses(dev_t device, ino_t inode);

// Whether this process itself has the file open for writing.
bool ThisProcessWrites(dev_t device, ino_t inode);

}  // namespace sembrik
