/*
 * Turns the type bits of a file mode into a reason for refusal, with a general one for types it
 * does not single out.
 */
#include "spreadsheet/io/file_kind.h"

#include <sys/stat.h>

namespace tw::sheet {

const char* notARegularFile(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder, not a file";
  if (S_ISFIFO(mode)) return "it is a named pipe (FIFO), not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
  return "it is not a regular file";
}

}  // namespace tw::sheet
