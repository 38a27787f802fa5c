/*
 * Checks the Stream contract by running one scenario on both a MemoryStream and a FileStream. It
 * then covers what only one kind does: the read-only stream's refusals, FileStream's share-mode
 * locks, appending, Close errors, name and mode failures, CopyFrom's chunking and LoadFile's error
 * numbers. File tests work in TMPDIR (or /tmp) under names starting with Stream_test_ and remove
 * them at the end.
 */
#include "platform/rtl/Stream.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/file/FaultInjection.h"
#include "platform/os/LastError.h"
#include "platform/rtl/Exceptions.h"

namespace {

std::string TempPath(const char* name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/Stream_test_" + name;
}

std::string FileBytes(const std::string& path) {
  // Reads the file directly, without FileStream, so a check sees what reached the file after the
  // stream closed.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadAll(Stream& s) {
  // Reads from the position to the end; ReadBuffer raises if fewer bytes come, so a short stream
  // fails the test instead of giving a shorter string.
  std::string out(static_cast<size_t>(s.Size() - s.Position()), '\0');
  s.ReadBuffer(out.data(), static_cast<int64_t>(out.size()));
  return out;
}

// The contract every stream keeps, run on both kinds.
void ExerciseStream(Stream& s) {
  s.WriteBuffer("hello", 5);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.Size(), 5);
  // From size 5, -2 from the end is 3, so "p!" replaces "lo" and the text becomes "help!".
  EXPECT_EQ(s.Seek(-2, soEnd), 3);
  s.WriteBuffer("p!", 2);  // overwrites in place
  s.SetPosition(0);
  EXPECT_EQ(ReadAll(s), "help!");

  char buffer[8];
  EXPECT_EQ(s.Read(buffer, 8), 0);  // at the end
  // Position 5 minus 4 is 1; the 8-byte Read then gets only the 4 bytes left.
  EXPECT_EQ(s.Seek(-4, soCurrent), 1);
  EXPECT_EQ(s.Read(buffer, 8), 4);  // fewer at the end
  EXPECT_EQ(std::string(buffer, 4), "elp!");
  s.SetPosition(3);
  // Only two bytes remain after position 3, so asking for exactly 3 must raise.
  EXPECT_THROW(s.ReadBuffer(buffer, 3), EReadError);

  s.SetPosition(7);  // beyond the end: a write fills the gap with zeros
  s.WriteBuffer("x", 1);
  s.SetPosition(0);
  // Bytes 5 and 6 were never written and read as zeros; the size is now 8.
  EXPECT_EQ(ReadAll(s), std::string("help!\0\0x", 8));

  // Shrinking to 2 brings the position back from 8 to 2; growing to 4 then adds two zero bytes.
  s.SetSize(2);  // the position moves back to the new end
  EXPECT_EQ(s.Size(), 2);
  EXPECT_EQ(s.Position(), 2);
  s.SetSize(4);
  s.SetPosition(0);
  EXPECT_EQ(ReadAll(s), std::string("he\0\0", 4));

  EXPECT_THROW(s.Seek(-1, soBeginning), EStreamError);
  EXPECT_THROW(s.SetSize(-1), EStreamError);
}

TEST(MemoryStream, ReadWriteSeekSize) {
  MemoryStream s;
  ExerciseStream(s);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Memory()), 4), std::string("he\0\0", 4));
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
  EXPECT_EQ(s.Position(), 0);
}

TEST(ReadOnlyMemoryStream, ReadsAndSeeksTheBytesItWasGivenAndRefusesChanges) {
  const std::string bytes("he\0llo", 6);
  ReadOnlyMemoryStream s(bytes);
  EXPECT_EQ(s.Size(), 6);
  char part[4] = {};
  EXPECT_EQ(s.Read(part, 4), 4);
  EXPECT_EQ(std::string(part, 4), std::string("he\0l", 4));
  EXPECT_EQ(s.Read(part, 4), 2);  // the rest
  EXPECT_EQ(s.Read(part, 4), 0);
  EXPECT_EQ(s.Seek(-3, soEnd), 3);
  EXPECT_EQ(ReadAll(s), "llo");
  EXPECT_EQ(s.Seek(10, soBeginning), 10);  // beyond the end: reads nothing
  EXPECT_EQ(s.Read(part, 1), 0);
  EXPECT_THROW(s.Seek(-11, soCurrent), EStreamError);
  EXPECT_THROW(s.WriteBuffer("x", 1), EStreamError);
  EXPECT_THROW(s.SetSize(0), EStreamError);
  EXPECT_EQ(s.Size(), 6);
}

TEST(FileStream, ReadWriteSeekSize) {
  const std::string path = TempPath("rw.bin");
  {
    FileStream s(ToUtf16(path), fmCreate);
    ExerciseStream(s);
  }
  // The destructor closed the file, so the bytes in the file match the stream's final state.
  EXPECT_EQ(FileBytes(path), std::string("he\0\0", 4));
  {
    FileStream s(ToUtf16(path), fmOpenRead | fmShareDenyWrite);
    EXPECT_EQ(ReadAll(s), std::string("he\0\0", 4));
    // The descriptor is read-only, so the system's write error surfaces as EWriteError.
    EXPECT_THROW(s.WriteBuffer("x", 1), EWriteError);  // opened for reading only
  }
  std::filesystem::remove(path);
}

TEST(FileStream, ShareModesAreLocks) {
  const std::string path = TempPath("share.txt");
  const UnicodeString name = ToUtf16(path);
  {
    FileStream writer(name, fmCreate);
    writer.WriteBuffer("data", 4);
  }
  {
    // Readers that deny writers: other readers welcome, writers refused, and
    // the refused creator must not have emptied the file.
    FileStream reader(name, fmOpenRead | fmShareDenyWrite);
    FileStream other(name, fmOpenRead | fmShareDenyWrite);
    // fmCreate needs an exclusive lock and is refused; the ReadAll below still finding "data"
    // shows nothing was truncated.
    EXPECT_THROW((FileStream{name, fmCreate}), EFCreateError);
    EXPECT_THROW((FileStream{name, fmOpenWrite | fmShareExclusive}), EFOpenError);
    // DenyNone takes no lock, so it opens beside the shared holders.
    FileStream ignoring(name, fmOpenRead | fmShareDenyNone);
    EXPECT_EQ(ReadAll(reader), "data");
  }
  {
    FileStream exclusive(name, fmOpenReadWrite | fmShareExclusive);
    EXPECT_THROW((FileStream{name, fmOpenRead | fmShareDenyWrite}), EFOpenError);
  }
  {
    // Sharing "compatible" is no sharing, for readers too: a file merged
    // onto itself fails here instead of reading what it writes.
    FileStream reader(name, fmOpenRead);
    // Plain fmOpenRead is share-compat, which takes an exclusive lock, so even a second reader is
    // refused.
    EXPECT_THROW((FileStream{name, fmOpenRead}), EFOpenError);
    try {
      FileStream again(name, fmOpenReadWrite);
      ADD_FAILURE() << "opened past an exclusive lock";
    } catch (const EFOpenError& e) {
      // The refusal carries EWOULDBLOCK both as the exception's code and as the last OS error.
      EXPECT_EQ(e.ErrorCode, EWOULDBLOCK);
      EXPECT_EQ(kx::platform::LastOSError(), EWOULDBLOCK);
    }
    FileStream writer(name, fmOpenReadWrite | fmShareDenyNone);
  }
  {
    // Write access denies other writers even under "deny write".
    FileStream writer(name, fmOpenReadWrite | fmShareDenyWrite);
    EXPECT_THROW((FileStream{name, fmOpenRead | fmShareDenyWrite}), EFOpenError);
  }
  FileStream again(name, fmOpenRead | fmShareDenyWrite);  // the locks went with the streams
  EXPECT_EQ(ReadAll(again), "data");
  std::filesystem::remove(path);
}

TEST(FileStream, AppendWritesAtTheEndAndOpenCreateNeverEmpties) {
  const std::string path = TempPath("append.txt");
  const UnicodeString name = ToUtf16(path);
  std::filesystem::remove(path);
  EXPECT_THROW((FileStream{name, fmOpenWrite | fmAppend}), EFOpenError);  // no file, no create
  {
    // Only this first open may create the file; the second opens the existing one, and neither
    // takes a lock.
    FileStream first(name, fmOpenWrite | fmAppend | fmOpenCreate | fmShareDenyNone);
    FileStream second(name, fmOpenWrite | fmAppend | fmShareDenyNone);
    first.WriteBuffer("a\n", 2);
    second.WriteBuffer("b\n", 2);  // lands after "a", not over it
    first.SetPosition(0);
    first.WriteBuffer("c\n", 2);  // a seek does not move an appending write
  }
  {
    // fmOpenCreate on an existing file keeps its six bytes, showing all three appends landed in
    // order.
    FileStream again(name, fmOpenReadWrite | fmOpenCreate);
    EXPECT_EQ(ReadAll(again), "a\nb\nc\n");
  }
  EXPECT_THROW((FileStream{name, fmOpenRead | fmAppend}), EFOpenError);  // nothing to append with
  std::filesystem::remove(path);
}

TEST(FileStream, CloseReportsWhatTheSystemSaysOfTheWrites) {
  const std::string path = TempPath("close.txt");
  {
    FileStream s(ToUtf16(path), fmCreate);
    s.WriteBuffer("kept", 4);
    // The next Close fails with EDQUOT after the bytes were written, which the FileBytes check
    // below confirms.
    kx::platform::InjectFileFaultForTesting(kx::platform::FileCall::Close, 1, EDQUOT);
    EXPECT_EQ(s.Close().Error, EDQUOT);
    kx::platform::ClearFileFaultsForTesting();
    EXPECT_EQ(kx::platform::LastOSError(), EDQUOT);
    EXPECT_TRUE(s.Close());  // closed already
    // fd_ is -1 after Close, so the write fails.
    EXPECT_THROW(s.WriteBuffer("x", 1), EWriteError);
  }
  EXPECT_EQ(FileBytes(path), "kept");
  {
    FileStream s(ToUtf16(path), fmOpenWrite | fmAppend);
    s.WriteBuffer("!", 1);
    EXPECT_TRUE(s.Close());
  }
  EXPECT_EQ(FileBytes(path), "kept!");
  std::filesystem::remove(path);
}

TEST(Stream, CopyFrom) {
  MemoryStream source;
  std::string data(600000, '\0');
  // Byte i is i*7 truncated to a char, so a chunk copied to the wrong place would show in the
  // comparison.
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  source.WriteBuffer(data.data(), static_cast<int64_t>(data.size()));
  MemoryStream target;
  target.WriteBuffer(">", 1);
  // Source's position is at its end after the write; Count 0 rewinds it and copies all 600000
  // bytes after the ">".
  EXPECT_EQ(target.CopyFrom(source, 0), 600000);  // 0: all of it, from the start
  target.SetPosition(1);
  EXPECT_EQ(ReadAll(target), data);

  // Two bytes are left, so a copy of 2 succeeds and leaves Source at its end.
  source.SetPosition(599998);
  MemoryStream part;
  EXPECT_EQ(part.CopyFrom(source, 2), 2);
  EXPECT_THROW(part.CopyFrom(source, 1), EReadError);  // Source is at its end
}

TEST(FileStream, NamesAndFailures) {
  const std::string dir = TempPath("dir");
  std::filesystem::create_directories(dir);
  {
    // "\" separates like "/".
    FileStream s(ToUtf16(dir + "\\back.txt"), fmCreate);
    s.WriteBuffer("b", 1);
  }
  EXPECT_EQ(FileBytes(dir + "/back.txt"), "b");

  // Each failure names the file and carries the system's error.
  struct Case { std::string name; uint16_t mode; bool regularOnly; bool create; int error; };
  // Missing folders fail as ENOENT on create and on open, access bits 0x0003 are refused as EINVAL
  // before any open, and a folder with RegularFileOnly gives EISDIR.
  const Case cases[] = {
      {dir + "/missing.txt", fmOpenRead, false, false, ENOENT},
      {dir + "/no/such/file.txt", fmCreate, false, true, ENOENT},
      {"C:\\temp\\x.txt", fmCreate, false, true, ENOENT},  // drive and network paths name nothing here
      {"\\\\server\\share\\x.txt", fmOpenRead, false, false, ENOENT},
      {dir + "/back.txt", 0x0003, false, false, EINVAL},  // no such access mode
      {dir, fmOpenRead, true, false, EISDIR},
  };
  for (const auto& c : cases) {
    try {
      FileStream s(ToUtf16(c.name), c.mode, c.regularOnly);
      ADD_FAILURE() << "opened " << c.name;
    } catch (const EFileStreamError& e) {
      // The mode decides the type: fmCreate failures are EFCreateError and never EFOpenError, and
      // other modes the reverse.
      EXPECT_EQ(dynamic_cast<const EFCreateError*>(&e) != nullptr, c.create) << c.name;
      EXPECT_EQ(dynamic_cast<const EFOpenError*>(&e) != nullptr, !c.create) << c.name;
      EXPECT_NE(e.Message.find(ToUtf16(c.name)), UnicodeString::npos) << ToUtf8(e.Message);
      EXPECT_EQ(e.ErrorCode, c.error) << c.name;
      EXPECT_EQ(kx::platform::LastOSError(), c.error) << c.name;
    }
  }
  // Nothing was created under the drive path's literal name either.
  EXPECT_FALSE(std::filesystem::exists("C:\\temp\\x.txt"));
  std::filesystem::remove_all(dir);
}

TEST(LoadFile, AnswersTheBytesOrTheSystemsError) {
  const std::string dir = TempPath("load");
  std::filesystem::create_directories(dir);
  const UnicodeString file = ToUtf16(dir + "/f.bin");
  {
    FileStream s(file, fmCreate);
    s.WriteBuffer("0123456789", 10);
  }
  // Held open through the whole loop, so its exclusive lock refuses LoadFile's shared request with
  // EWOULDBLOCK.
  FileStream locked(ToUtf16(dir + "/locked.bin"), fmCreate);  // held exclusively

  struct Case { std::string name; int64_t maxSize; std::string want; int error; };
  // For the 10-byte file, MaxSize -1 loads all ten bytes, 4 the first four and 0 nothing.
  const Case cases[] = {
      {dir + "/f.bin", -1, "0123456789", 0},
      {dir + "/f.bin", 4, "0123", 0},
      {dir + "/f.bin", 0, "", 0},
      {dir + "/missing.bin", -1, "", ENOENT},
      {dir + "/locked.bin", -1, "", EWOULDBLOCK},
      {dir, -1, "", EISDIR},  // a folder opens, but cannot be read
  };
  for (const auto& c : cases) {
    // Data starts non-empty and is compared only on success, since a failed load may leave it
    // resized.
    std::string data = "old";
    const kx::platform::FileResult r =
        kx::platform::LoadFile(ToUtf16(c.name), fmOpenRead | fmShareDenyWrite, c.maxSize, data);
    EXPECT_EQ(r.Error, c.error) << c.name << " " << c.maxSize;
    if (c.error == 0) {
      EXPECT_EQ(data, c.want) << c.name << " " << c.maxSize;
    }
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
