/*
 * Tests for saving a queue record as an XML or JSON document file, optionally also added to a zip
 * archive beside it. Each test runs in its own scratch folder, builds a one-blob record with
 * Record(), calls SaveDocumentXML or SaveDocumentJson, and checks the result flag, the message,
 * the file contents (Read) and the folder tree (Listing). Saved text is compared with what
 * CreateDocumentXML or CreateDocumentJson returns for a fresh record, so a save must complete the
 * record exactly as the create call does. Failure cases check that no document or temporary file
 * is left behind and that an existing file keeps its content.
 */
#include "export/kxQueueManager_Save.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "export/kxQueueManager_DocumentJson.h"
#include "export/kxQueueManager_DocumentXml.h"
#include "tests/support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

class SaveDocument : public kx::testing::ScratchFolderTest {
 protected:
  // Every entry below the test's folder, as sorted relative paths.
  std::string Listing() const {
    // A std::set makes the result independent of directory iteration order; each entry is followed
    // by a space, as in "a a/b a/b/doc.xml ".
    std::set<std::string> sorted;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
      sorted.insert(fs::relative(e.path(), dir_).string());
    std::string names;
    for (const auto& n : sorted) names += n + " ";
    return names;
  }

  // A fresh record per call, with id DOC1 and one in-memory blob "a.bin" holding "abc", so two
  // calls can be compared field by field.
  static TDocumentQueueRecord Record() {
    TDocumentQueueRecord q;
    q.Id = TIdType("DOC1");
    q.Subject = u"s";
    TkxBlob blob;
    blob.BlobName = u"a.bin";
    blob.BlobData = ByteBuffer(std::string("abc"));
    q.Blobs = {blob};
    return q;
  }
};

// Runs the unzip command through the shell with stderr merged into stdout, and returns the output
// followed by "status " and the pclose result, which is 0 on success; callers quote the archive
// path in single quotes.
std::string Unzip(const std::string& args) {
  const std::string command = "unzip " + args + " 2>&1";
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  out += "status " + std::to_string(::pclose(p));
  return out;
}

}  // namespace

TEST_F(SaveDocument, MakesFoldersAndWritesTheDocumentText) {
  UnicodeString name = U("a/b/doc.xml");
  TDocumentQueueRecord q = Record();
  UnicodeString message = u"old";
  ASSERT_TRUE(kxQueueManager::SaveDocumentXML(name, false, q, true, message)) << ToUtf8(message);
  EXPECT_EQ(message, u"");
  EXPECT_EQ(name, U("a/b/doc.xml"));

  TDocumentQueueRecord again = Record();
  AnsiString text;
  ASSERT_TRUE(kxQueueManager::CreateDocumentXML(again, text, true, message));
  EXPECT_EQ(Read("a/b/doc.xml"), text);
  // Equal records show that the save filled in derived fields the same way CreateDocumentXML did.
  EXPECT_EQ(q, again);  // both completed the record alike
  EXPECT_EQ(Listing(), "a a/b a/b/doc.xml ");
}

TEST_F(SaveDocument, ReplacesAnExistingFile) {
  UnicodeString name = U("doc.xml");
  Write("doc.xml", std::string(100000, 'x'));
  TDocumentQueueRecord q = Record();
  UnicodeString message;
  ASSERT_TRUE(kxQueueManager::SaveDocumentXML(name, false, q, false, message));
  const std::string text = Read("doc.xml");
  EXPECT_EQ(text.rfind("<?xml", 0), 0u);
  EXPECT_EQ(text.substr(text.size() - 13), "</kxDocument>");
}

TEST_F(SaveDocument, FailingWriterLeavesNoFileAndKeepsTheOldOne) {
  TDocumentQueueRecord q = Record();
  // With no bytes and a link to a missing file, the writer fails while streaming this blob.
  q.Blobs[0].BlobData.Clear();
  q.Blobs[0].BlobLink = U("missing.bin");
  UnicodeString message;

  UnicodeString fresh = U("new/doc.xml");
  EXPECT_FALSE(kxQueueManager::SaveDocumentXML(fresh, false, q, true, message));
  EXPECT_EQ(message, u"error creating document xml (blob stream exception of file " +
                         U("missing.bin") + u")");
  // The folder "new" exists because folders are made before the writer runs.
  EXPECT_EQ(Listing(), "new ");  // the folder may stay; no document, no temporary file

  UnicodeString existing = U("doc.xml");
  Write("doc.xml", "previous");
  EXPECT_FALSE(kxQueueManager::SaveDocumentXML(existing, false, q, true, message));
  EXPECT_EQ(Read("doc.xml"), "previous");
  EXPECT_EQ(Listing(), "doc.xml new ");

  // Where no file can be made the save stops there, before any blob is
  // read: the file is the reason.
  UnicodeString below = U("doc.xml/doc.xml");
  // "doc.xml" is a regular file, so nothing can be created below it; the message blames the file,
  // not the blob.
  EXPECT_FALSE(kxQueueManager::SaveDocumentXML(below, false, q, true, message));
  EXPECT_EQ(message, u"error creating document xml file (streaming to file " + below + u" failed)");
  EXPECT_EQ(Listing(), "doc.xml new ");
}

TEST_F(SaveDocument, ZipArchiveIsCreatedAndExtended) {
  TDocumentQueueRecord q = Record();
  UnicodeString message;
  UnicodeString first = U("doc.xml");
  UnicodeString second = U("doc.txt");
  // Both saves share the stem "doc", so the second one adds its entry to the same doc.zip, after
  // the first.
  ASSERT_TRUE(kxQueueManager::SaveDocumentXML(first, true, q, true, message)) << ToUtf8(message);
  ASSERT_TRUE(kxQueueManager::SaveDocumentXML(second, true, q, true, message)) << ToUtf8(message);
  const std::string zip = P("doc.zip");
  EXPECT_NE(Unzip("-t '" + zip + "'").find("No errors detected"), std::string::npos);
  EXPECT_EQ(Unzip("-Z1 '" + zip + "'"), "doc.xml\ndoc.txt\nstatus 0");
  // "-p" prints the entry's bytes, which must equal the plain document written beside the archive.
  EXPECT_EQ(Unzip("-p '" + zip + "' doc.xml"), Read("doc.xml") + "status 0");

  UnicodeString bare = U("plain");  // no extension: ".zip" appended
  ASSERT_TRUE(kxQueueManager::SaveDocumentXML(bare, true, q, true, message));
  EXPECT_TRUE(fs::exists(P("plain.zip")));
}

TEST_F(SaveDocument, FailureTexts) {
  TDocumentQueueRecord q = Record();
  UnicodeString message;

  Write("file", "not a folder");
  UnicodeString below = U("file/doc.xml");
  EXPECT_FALSE(kxQueueManager::SaveDocumentXML(below, false, q, true, message));
  EXPECT_EQ(message, u"error creating document xml file (streaming to file " + below + u" failed)");
  EXPECT_EQ(q.KeyHash, kxQueueManager::GetKeyHash(q.MetaData));  // completed all the same

  // On this platform this is just a relative name with backslashes that cannot be created, so it
  // fails like any unmakeable path.
  UnicodeString drive = u"C:\\out\\doc.xml";  // names nothing here
  EXPECT_FALSE(kxQueueManager::SaveDocumentXML(drive, false, q, true, message));
  EXPECT_EQ(message, u"error creating document xml file (streaming to file C:\\out\\doc.xml failed)");

  fs::create_directories(P("busy.zip"));  // the archive cannot be written
  UnicodeString busy = U("busy.xml");
  EXPECT_FALSE(kxQueueManager::SaveDocumentXML(busy, true, q, true, message));
  EXPECT_EQ(message, u"error creating document xml file (streaming to zip file " +
                         U("busy.zip") + u" failed)");
  EXPECT_TRUE(fs::exists(P("busy.xml")));  // the document stays
}

TEST_F(SaveDocument, JsonIsStreamedIntoItsFileAndZipped) {
  TDocumentQueueRecord q = Record();
  UnicodeString message = u"old";
  ASSERT_TRUE(kxQueueManager::SaveDocumentJson(U("a/doc.json"), true, q, true, message))
      << ToUtf8(message);
  EXPECT_EQ(message, u"");

  TDocumentQueueRecord again = Record();
  AnsiString text;
  ASSERT_TRUE(kxQueueManager::CreateDocumentJson(again, text, true, true, message));
  EXPECT_EQ(Read("a/doc.json"), text);
  EXPECT_NE(text.find(R"("Data" : "YWJj")"), std::string::npos);  // bytes always embedded
  EXPECT_EQ(q, again);
  const std::string zip = P("a/doc.zip");
  EXPECT_NE(Unzip("-t '" + zip + "'").find("No errors detected"), std::string::npos);
  // The archive is placed next to the document as a/doc.zip, and its entry name carries no folder.
  EXPECT_EQ(Unzip("-p '" + zip + "' doc.json"), text + "status 0");
}

TEST_F(SaveDocument, JsonFailureTexts) {
  TDocumentQueueRecord q = Record();
  UnicodeString message;
  Write("file", "not a folder");
  EXPECT_FALSE(kxQueueManager::SaveDocumentJson(U("file/doc.json"), false, q, true, message));
  EXPECT_EQ(message, u"error creating document json file (streaming to file " + U("file/doc.json") +
                         u" failed)");

  // The writer's failure is wrapped too and leaves no file; where no file
  // can be made the save stops there, before any blob is read, as the XML
  // save does.
  q.Blobs[0].BlobData.Clear();
  q.Blobs[0].BlobLink = U("missing.bin");
  const struct {
    const char* name;
    UnicodeString reason;
  } cases[] = {
      {"doc.json", u"blob stream exception of file " + U("missing.bin")},
      {"file/doc.json", u"streaming to file " + U("file/doc.json") + u" failed"},
  };
  for (const auto& c : cases) {
    q.KeyHash = TIdType();
    EXPECT_FALSE(kxQueueManager::SaveDocumentJson(U(c.name), false, q, true, message));
    EXPECT_EQ(message, u"error creating document json file (" + c.reason + u")");
    EXPECT_EQ(q.KeyHash, kxQueueManager::GetKeyHash(q.MetaData));  // completed all the same
  }
  // Only the blocking file remains: neither failing case left doc.json or a temporary file.
  EXPECT_EQ(Listing(), "file ");

  // Nor is a record written where no file can be made: the file is the
  // reason also when the writer would refuse the record.
  TDocumentQueueRecord refused = Record();
  TkxMetaField field;
  field.IntField = field.ExtField = u" A ";
  field.Confidence = -1e300;  // does not round into 64 bits
  refused.MetaData = {field};
  EXPECT_FALSE(kxQueueManager::SaveDocumentJson(U("doc.json"), false, refused, true, message));
  // Only the prefix is checked; the writer's own text follows the opening quote.
  EXPECT_EQ(message.rfind(u"error creating document json file ('", 0), 0u) << ToUtf8(message);
  EXPECT_FALSE(kxQueueManager::SaveDocumentJson(U("file/doc.json"), false, refused, true, message));
  EXPECT_EQ(message, u"error creating document json file (streaming to file " + U("file/doc.json") +
                         u" failed)");
  EXPECT_EQ(refused.MetaData[0].IntField, u"A");  // completed all the same
  EXPECT_EQ(Listing(), "file ");
}

TEST_F(SaveDocument, WithNextNameATakenNameIsNeverReplaced) {
  TDocumentQueueRecord q = Record();
  UnicodeString message;
  UnicodeString name = U("doc.xml");
  Write("doc.xml", "taken meanwhile");
  int asked = 0;
  // Because doc.xml already exists, the callback is asked once for another name; the returned name
  // is written and stored back in name.
  ASSERT_TRUE(kxQueueManager::SaveDocumentXML(name, false, q, true, message, [&] {
    ++asked;
    return U("doc-2.xml");
  }));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(name, U("doc-2.xml"));
  EXPECT_EQ(Read("doc.xml"), "taken meanwhile");
  EXPECT_EQ(Read("doc-2.xml").rfind("<?xml", 0), 0u);
  EXPECT_EQ(Listing(), "doc-2.xml doc.xml ");
}
