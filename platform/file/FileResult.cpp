/*
 * Maps a FileResult's errno value onto the named failure kinds; FromErrno must run right after the
 * failing call, before anything else can change errno.
 */
#include "platform/file/FileResult.h"

#include <cerrno>

namespace kx::platform {

bool FileResult::NameTaken() const { return Error == EEXIST; }

bool FileResult::Busy() const { return Error == EBUSY; }

bool FileResult::NotFound() const { return Error == ENOENT || Error == ENOTDIR; }

bool FileResult::IsFolder() const { return Error == EISDIR; }

FileResult FileResult::FromErrno() { return {errno}; }

}  // namespace kx::platform
