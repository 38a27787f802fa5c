// platform/file/FileResult.h — what a call of the file layer that can fail
// did, with the system's reason when it failed: the layers above never read
// errno or the last OS error after such a call.
//
//   const FileResult r = CreateNewFile(name);
//   if (!r && !r.NameTaken()) throw EOSError(OSErrorMessage(r.Error), r.Error);
#pragma once

#include <cstdint>

namespace kx::platform {

struct FileResult {
  // The errno value of the failure; 0 when the call succeeded.
  int32_t Error = 0;

  explicit operator bool() const { return Error == 0; }

  // An entry of the name exists already (EEXIST).
  bool NameTaken() const;
  // The name is held by the system, a mount point for instance (EBUSY):
  // nothing can be renamed over it.
  bool Busy() const;
  // No entry of the name, or a part of its path is no folder (ENOENT,
  // ENOTDIR).
  bool NotFound() const;
  // The name is a folder where a file was asked for (EISDIR).
  bool IsFolder() const;

  // The failure errno tells of now (platform/ only: for the calls that
  // build a result from errno).
  static FileResult FromErrno();
};

}  // namespace kx::platform
