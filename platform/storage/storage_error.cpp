/*
 * Turns errno values into the HRESULTs the storage classes throw, several causes sharing one code.
 */
#include "platform/storage/storage_error.h"

#include <cerrno>

#include "platform/core/exception.h"

namespace platform::storage {

HRESULT HResultFromErrno(int err) {
  switch (err) {
    case 0: return S_OK;
    case ENOENT: return E_FILE_NOT_FOUND;
    case ENOTDIR: return E_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY:
    case ETXTBSY: return E_ACCESSDENIED;
    case EEXIST: return E_ALREADY_EXISTS;
    case ENAMETOOLONG: return E_FILENAME_TOO_LONG;
    case ENOSPC:
    case EDQUOT: return E_DISK_FULL;
    case ENOTEMPTY: return E_DIR_NOT_EMPTY;
    case ENOMEM: return E_OUTOFMEMORY;
    case EINVAL: return E_INVALIDARG;
    default: return E_FAIL;
  }
}

// A zero err would map to S_OK, which is no failure to throw; EIO takes its place and, having no
// case above, gives E_FAIL.
void ThrowErrno(int err) { ThrowHResult(HResultFromErrno(err == 0 ? EIO : err)); }

}  // namespace platform::storage
