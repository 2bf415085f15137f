#include "platform/named_mutex.h"

#include <fcntl.h>
#include <semaphore.h>

namespace tw::platform {

bool CreateNamedMutex(const std::string& name) {
  // Left open on purpose: the system closes it when the process ends.
  sem_t* sem = ::sem_open(("/" + name).c_str(), O_CREAT, 0600, 1);
  return sem != SEM_FAILED;
}

}  // namespace tw::platform
