// A named object that other programs can see while we run, as the named mutex the program announces
// itself with: a file in the user's runtime folder that the process holds a shared lock on. The system
// drops the lock when the process ends, however it ends; a program that wants to know whether we run
// asks for an exclusive lock without waiting, and is refused while any copy holds it.
#pragma once

#include <string>

namespace tw::platform {

// Where the lock of `name` lies: $XDG_RUNTIME_DIR/<name>.lock, or in /tmp with the user's number in
// the name when there is no runtime folder.
std::string NamedMutexPath(const std::string& name);

// Takes the shared lock of `name` and keeps it until the process ends. Returns false when the system
// refused; callers do not care, a second copy runs like the first.
bool CreateNamedMutex(const std::string& name);

}  // namespace tw::platform
