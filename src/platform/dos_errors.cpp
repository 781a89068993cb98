/*
 * Folds host errno values into fewer DOS codes; several share one, so the result does not tell
 * which errno it came from.
 */
#include "platform/dos_errors.h"

#include <cerrno>

namespace pc {

int DosError(int err, int fallback) {
  switch (err) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyFiles;
    case EACCES:
    case EPERM:
    case ETXTBSY:
      return kAccessDenied;
    case EROFS:
      return kWriteProtected;
    case ENOSPC:
    case EDQUOT:
      return kWriteFault;
    case ENOMEM:
    case E2BIG:
      return kNotEnoughMemory;
    case ENOEXEC:
      return kInvalidFormat;
    // Zero lands here too, so call this only after a failure.
    default:
      return fallback;
  }
}

}  // namespace pc
