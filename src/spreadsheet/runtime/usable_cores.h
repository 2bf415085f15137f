// How many cores this process may run on.
#pragma once

namespace tw::sheet {

// The cores of the process's affinity mask, which a container or `taskset` may have made fewer than
// the machine's; the machine's where the mask cannot be read. At least 1.
unsigned usableCores();

}  // namespace tw::sheet
