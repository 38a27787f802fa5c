// platform/file/AtomicReplace.h — replacing a whole file so that no reader
// ever sees a half-written one.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "platform/file/FileResult.h"

namespace kx::platform {

// Writes Data to a staged file in the same folder (StagedFile.h: unnamed or
// under a hidden temporary name, fsync, then named), gives it the mode of the
// file it replaces (NewFileMode when there is none; the umask does not apply;
// private while it is written) and renames it over Path; then the folder is
// synced too. A
// reader opening Path sees the old content or the new one. On failure Path
// is unchanged, the temporary file is removed, and the result tells why
// (Busy: Path is a mount point, a bind-mounted file for instance). The
// folder must exist.
//
// Callers that read, change and write back a shared file serialise around
// this call themselves (the registry store holds a lock on a side file).
FileResult ReplaceFileAtomically(const std::string& Path, std::string_view Data, mode_t NewFileMode);

}  // namespace kx::platform
