// Inputs that are not regular files (folders, pipes, devices, sockets) are refused by what they are.
#pragma once

#include <sys/types.h>

namespace tw::sheet {

// The reason for the user, e.g. "it is a named pipe (FIFO), not a file", for a mode that is not a
// regular file's.
const char* notARegularFile(mode_t mode);

}  // namespace tw::sheet
