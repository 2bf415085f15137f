// A named object that other programs can see while we run, as the named mutex the program announces
// itself with. A POSIX named semaphore: it is created if missing, opened if present, never tested.
#pragma once

#include <string>

namespace tw::platform {

// Opens or creates the object `name` (no leading slash) and keeps it open until the process ends.
// Returns false when the system refused; callers do not care, a second copy runs like the first.
bool CreateNamedMutex(const std::string& name);

}  // namespace tw::platform
