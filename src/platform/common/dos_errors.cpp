/*
 * Turns a numeric DOS error into a short phrase for messages, by a plain switch over the code. A
 * number without a case of its own gives "input/output error", so the text is never empty, and it
 * views a string literal that stays valid for the whole run.
 */
#include "platform/dos_files.h"

std::string_view DosErrorText(int dos_error) {
  switch (dos_error) {
    case DosError::None:
      return "no error";
    case DosError::FileNotFound:
      return "file not found";
    case DosError::PathNotFound:
      return "path not found";
    case DosError::TooManyOpenFiles:
      return "too many open files";
    case DosError::AccessDenied:
      return "access denied";
    case DosError::InvalidHandle:
      return "invalid file handle";
    case DosError::NoMoreFiles:
      return "no more files";
    case DosError::LockViolation:
      return "lock violation";
    case DosError::SharingBufferExceeded:
      return "sharing buffer exceeded";
    case DosError::DiskReadError:
      return "disk read error";
    case DosError::DiskWriteError:
      return "disk write error";
    case DosError::FileNotOpen:
      return "file not open";
    default:
      return "input/output error";
  }
}
