/*
 * Replaces Path by staging Data beside it in a StagedFile and publishing that over Path, returning
 * the first failing step's error.
 */
#include "platform/file/AtomicReplace.h"

#include "platform/file/StagedFile.h"

namespace kx::platform {

FileResult ReplaceFileAtomically(const std::string& Path, std::string_view Data, mode_t NewFileMode) {
  StagedFile file(Path, NewFileMode);
  if (file.Fd() < 0) return FileResult::FromErrno();
  if (const FileResult written = file.Write(Data); !written) return written;
  return {file.Publish(Path, true).Error};
}

}  // namespace kx::platform
