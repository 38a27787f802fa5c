// Hosts as processes of their own: hosts that exit with the plug-in loaded,
// several hosts exporting into one folder at once, and a host killed in the
// middle of an export.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Text.h"
#include "platform/xml/XmlDocument.h"
#include "tests/support/Process.h"

namespace {

namespace fs = std::filesystem;
using kx::testing::RunBounded;

// In one read: the copies are tens of MiB, which a character-wise read of
// this unoptimised test program takes seconds over.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code error;
  std::string text(fs::file_size(path, error), '\0');
  if (error) return "";
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<size_t>(in.gcount()));
  return text;
}

// What a reader of a ByRef document finds: the copy of each referenced blob,
// opened by the document's folder + Reference + Extension, in blob order.
// Fails the test for a blob without Reference or a copy that is not there.
std::vector<std::string> ReferencedCopies(const fs::path& document) {
  std::vector<std::string> copies;
  const auto doc = kx::platform::XmlDocument::Load(ReadText(document));
  const auto blobs = doc.DocumentElement().FindChild(u"Content").FindChild(u"Blobs");
  for (const auto& node : blobs.ChildNodes()) {
    const auto blob = node.AsElement();
    if (!blob) continue;
    const auto reference = blob.FindChild(u"Reference");
    EXPECT_TRUE(reference) << document;
    if (!reference) continue;
    const fs::path copy =
        document.parent_path() / ToUtf8(reference.Text() + blob.FindChild(u"Extension").Text());
    EXPECT_TRUE(fs::is_regular_file(copy)) << copy;
    copies.push_back(ReadText(copy));
  }
  return copies;
}

// The text of the index field Name of a document.
std::string FieldOf(const fs::path& document, const char16_t* name) {
  const auto doc = kx::platform::XmlDocument::Load(ReadText(document));
  const auto index = doc.DocumentElement().FindChild(u"Content").FindChild(u"Index");
  for (const auto& node : index.ChildNodes())
    if (const auto field = node.AsElement(); field && field.GetAttribute(u"Name") == name)
      return ToUtf8(field.Text());
  return "";
}

class HostProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    sandbox_ = fs::path(std::getenv("TMPDIR")) /
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(sandbox_);
    fs::create_directories(sandbox_ / "in");
    blob_ = (sandbox_ / "in" / "scan.pdf").string();
    std::ofstream(blob_, std::ios::binary) << "%PDF-1.4 scan";
  }
  void TearDown() override { fs::remove_all(sandbox_); }

  // The command lines of a host that exits after 100, after 600 (a ByRef
  // export with one blob) and after 900.
  std::vector<std::vector<std::string>> ExitCases() const {
    const std::string config = "110=<kxConfig><Importfile>" + (sandbox_ / "out").string() +
                               "/doc_%docid.xml</Importfile><ByRef>true</ByRef></kxConfig>";
    return {{"100"},
            {config, "100", "400=Amount=12.5", "500=" + blob_, "600"},
            {config, "100", "500=" + blob_, "600", "900"},
            {"900"}};
  }

  fs::path sandbox_;
  std::string blob_;
};

// Returning from main without dlclose unloads the plug-in in exit(), after
// every other destructor the process registered: nothing of the plug-in may
// be gone by then.
TEST_F(HostProcess, ACHostExitsWithThePluginLoaded) {
  for (const auto& commands : ExitCases()) {
    std::vector<std::string> argv = {KX_EXITHOST_PATH, KX_PLUGIN_PATH};
    argv.insert(argv.end(), commands.begin(), commands.end());
    const auto r = RunBounded(argv, 60000);
    EXPECT_EQ(r.ExitCode, 0) << commands.back() << "\n" << r.Output;
    EXPECT_NE(r.Output.find(commands.back().substr(0, 3) + " -> 0"), std::string::npos) << r.Output;
  }
  // The export of the second case is on disk: a document and its copy.
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(sandbox_ / "out")) files += e.is_regular_file();
  EXPECT_EQ(files, 4u);
}

// valgrind does not run sanitizer builds, whose own checks cover the same
// exits (the other cases here).
#ifndef KX_SANITIZED
TEST_F(HostProcess, ACHostExitsWithThePluginLoadedUnderMemcheck) {
  if (!kx::testing::ToolInstalled("valgrind")) GTEST_SKIP() << "valgrind is not installed";
  for (const auto& commands : ExitCases()) {
    std::vector<std::string> argv = {"valgrind", "-q", "--error-exitcode=99", "--leak-check=full",
                                     "--errors-for-leak-kinds=definite", KX_EXITHOST_PATH,
                                     KX_PLUGIN_PATH};
    argv.insert(argv.end(), commands.begin(), commands.end());
    const auto r = RunBounded(argv, 300000);
    EXPECT_EQ(r.ExitCode, 0) << commands.back() << "\n" << r.Output;
  }
}
#endif

// kxhost --no-unload: a whole export, then an exit with the plug-in loaded.
TEST_F(HostProcess, KxhostExitsWithoutUnloading) {
  const std::string script =
      "110\t<kxConfig><Importfile>${SANDBOX}/out/doc.xml</Importfile><ByRef>true</ByRef>"
      "<CreateNewDocId>false</CreateNewDocId></kxConfig>\n"
      "100\n350\t4711\n500\t" + blob_ + "\n600\n";
  const auto r = RunBounded({KX_HOST_PATH, "--no-unload", "--sandbox", sandbox_.string(),
                             KX_PLUGIN_PATH, "-"},
                            60000, script);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("600 -> 0"), std::string::npos) << r.Output;
  EXPECT_EQ(ReadText(sandbox_ / "out/4711-1.pdf"), "%PDF-1.4 scan");
  EXPECT_TRUE(fs::exists(sandbox_ / "out/doc.xml"));
}

// What a new user meets: a folder given as the script or as a data file is
// "cannot read" with exit 2, never a crash; a script saved with a UTF-8
// byte-order mark runs; spaces where the TAB belongs get a text that names
// the TAB.
TEST_F(HostProcess, KxhostTellsWhatIsWrongWithAScript) {
  const fs::path folder = sandbox_ / "in";
  const struct {
    std::string script;  // written to a file; empty: the folder is the script
    int exit;
    std::string output;  // the start of what kxhost prints
  } cases[] = {
      {"", 2, "kxhost: cannot read " + folder.string() + "\n"},
      {"110\t@" + folder.string() + "\n", 2, "kxhost: line 1: cannot read " + folder.string() + "\n"},
      {"\xEF\xBB\xBF" "101\n", 0, "101 -> 0 data=\"3\"\n"},
      {"\xEF\xBB\xBF" "# a comment\r\n101\r\n", 0, "101 -> 0 data=\"3\"\n"},
      {"110    <kxConfig/>\n", 2,
       "kxhost: line 1: not a command number: 110    <kxConfig/> (a TAB, not spaces, must separate the command number from its text)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    fs::path script = folder;
    if (!c.script.empty()) {
      script = sandbox_ / "script.kxs";
      std::ofstream(script, std::ios::binary | std::ios::trunc) << c.script;
    }
    const auto r = RunBounded({KX_HOST_PATH, KX_PLUGIN_PATH, script.string()}, 60000);
    EXPECT_EQ(r.ExitCode, c.exit) << r.Output;
    EXPECT_EQ(r.Output.substr(0, c.output.size()), c.output);
  }
}

// Under a memory limit, kxhost reads no more than --data-units can hold: a
// line 6 bytes a unit, an @PATH file 3 bytes a unit. Past that it stops with
// "too large"; an allocation that fails first is a read failure too. Never
// an abort, whatever the script or the file feeds it.
TEST_F(HostProcess, KxhostBoundsWhatItReads) {
  const std::string script = (sandbox_ / "script.kxs").string();
  std::ofstream(script, std::ios::binary) << "105\t@/dev/zero\n";
  // 32 Mi units: 64 MiB of Data, which fits the limit of 256 MiB, while a
  // line of 192 MiB or a file of 96 MiB cannot be read within it.
  const std::string huge = "33554432";
  const struct {
    std::vector<std::string> arguments;  // after the plug-in
    std::string input;                   // standard input: "" none, else a file
    std::string output;
    bool needsLimit;                     // only the memory limit tells this case
  } cases[] = {
      {{"/dev/zero"}, "", "kxhost: cannot read /dev/zero (too large)\n", false},
      {{"-"}, "/dev/zero", "kxhost: cannot read standard input (too large)\n", false},
      {{script}, "", "kxhost: line 1: cannot read /dev/zero (too large)\n", false},
      {{"--data-units", huge, "/dev/zero"}, "", "kxhost: cannot read /dev/zero (out of memory)\n", true},
      {{"--data-units", huge, script}, "", "kxhost: line 1: cannot read /dev/zero (out of memory)\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.back() + " < " + c.input);
    // The sanitizers reserve far more address space than any limit here
    // would leave them.
#ifdef KX_SANITIZED
    if (c.needsLimit) continue;
    std::vector<std::string> argv = {"sh", "-c", "exec \"$0\" \"$@\"" + (c.input.empty() ? "" : " <" + c.input)};
#else
    std::vector<std::string> argv = {"sh", "-c", "ulimit -v 262144 && exec \"$0\" \"$@\"" +
                                                     (c.input.empty() ? "" : " <" + c.input)};
#endif
    argv.push_back(KX_HOST_PATH);
    argv.push_back("--sandbox");
    argv.push_back(sandbox_.string());
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end() - 1);
    argv.push_back(KX_PLUGIN_PATH);
    argv.push_back(c.arguments.back());
    const auto r = RunBounded(argv, 60000);
    EXPECT_EQ(r.ExitCode, 2) << r.Output;
    EXPECT_EQ(r.Output, c.output);
  }
}

// What kxhost cannot read or load is echoed cut to a short prefix with its
// length, its control characters escaped as the output escapes them: a
// script line, an @PATH file, the script itself (when it cannot be opened,
// and when it opens but cannot be read), the plug-in and the sandbox folder.
// Neither a megabyte message nor a terminal's control sequence reaches the
// reader.
TEST_F(HostProcess, KxhostEchoesUnreadableLinesSafely) {
  std::string random(3000000, 'x');
  std::mt19937 bits(7);
  for (size_t i = 1; i < random.size(); ++i) {
    const char c = static_cast<char>(bits());
    random[i] = c == '\n' || c == '\t' ? ' ' : c;  // one line, and all of it the command
  }
  // A path as a diagnostic shows it (these hold no byte above 0x7E).
  const auto shown = [](const std::string& path) {
    std::string out;
    for (char c : path.substr(0, 256)) out += c == '\x1B' ? "\\u001B" : c == '\x07' ? "\\u0007" : std::string(1, c);
    return path.size() <= 256 ? out : out + "... (" + std::to_string(path.size()) + " bytes)";
  };
  const std::string tooLong = "/no/such/" + std::string(4991, 'x');  // past PATH_MAX: cannot be opened
  const std::string escaped = "/no/such/\x1B[2J\x07";
  // Long, but within PATH_MAX: it opens.
  const fs::path folder = sandbox_ / "in" / ("\x1B[2J" + std::string(200, 'd')) / std::string(200, 'd');
  fs::create_directories(folder);
  const std::string notAPlugin = (folder / "plugin.so").string();
  std::ofstream(notAPlugin) << "not a library";
  const std::string prefix = "kxhost: line 1: not a command number: ";
  const struct {
    std::string script;      // written to script.kxs
    std::string output;      // "" for the random line, checked below
    std::string scriptPath = {};  // named instead of script.kxs
    std::string plugin = KX_PLUGIN_PATH;
    std::string sandbox = {};
    bool systemReason = false;  // the system's reason follows output
  } cases[] = {
      {std::string("\0\x1B]0;title\x07\x1B[2J\xC2\x9B" "2J\n", 20),  // the last a C1 CSI in UTF-8
       prefix + "\\u0000\\u001B]0;title\\u0007\\u001B[2J\\u009B2J\n"},
      {"105\t@/no/such/\\u001B[2J\\u0007\n", "kxhost: line 1: cannot read /no/such/\\u001B[2J\\u0007\n"},
      {random + "\n", ""},
      // The script cannot be opened; it opens but is a folder.
      {"101\n", "kxhost: cannot read " + shown(tooLong) + "\n", tooLong},
      {"101\n", "kxhost: cannot read " + shown(escaped) + "\n", escaped},
      {"101\n", "kxhost: cannot read " + shown(folder.string()) + "\n", folder.string()},
      // The plug-in: the system's text names it too.
      {"101\n", "kxhost: cannot load " + shown(tooLong) + ": " + shown(tooLong) + ": ", "", tooLong, "", true},
      {"101\n", "kxhost: cannot load " + shown(escaped) + ": " + shown(escaped) + ": ", "", escaped, "", true},
      {"101\n", "kxhost: cannot load " + shown(notAPlugin) + ": " + shown(notAPlugin) + ": ", "", notAPlugin, "",
       true},
      // A sandbox below a file cannot be made.
      {"101\n", "kxhost: sandbox " + shown("/dev/null" + escaped + std::string(300, 's') + "/vanto") + ": ", "",
       KX_PLUGIN_PATH, "/dev/null" + escaped + std::string(300, 's'), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output.substr(0, 80));
    const fs::path script = sandbox_ / "script.kxs";
    std::ofstream(script, std::ios::binary | std::ios::trunc) << c.script;
    std::vector<std::string> argv = {KX_HOST_PATH};
    if (!c.sandbox.empty()) argv.insert(argv.end(), {"--sandbox", c.sandbox});
    argv.insert(argv.end(), {c.plugin, c.scriptPath.empty() ? script.string() : c.scriptPath});
    const auto r = RunBounded(argv, 60000);
    EXPECT_EQ(r.ExitCode, 2) << r.Output.substr(0, 200);
    if (c.systemReason) {
      // "No such file or directory", "invalid ELF header" and the like.
      EXPECT_EQ(r.Output.substr(0, c.output.size()), c.output) << r.Output.substr(0, 2000);
      EXPECT_LT(r.Output.size(), c.output.size() + 100) << r.Output.substr(0, 2000);
      EXPECT_EQ(r.Output.find_first_of("\x1B\x07/", c.output.size()), std::string::npos) << r.Output.substr(0, 2000);
      continue;
    }
    if (!c.output.empty()) {
      EXPECT_EQ(r.Output, c.output);
      continue;
    }
    const std::string tail = "... (3000000 bytes)\n";
    EXPECT_LT(r.Output.size(), 2000u);  // 256 bytes, each escaped in at most 6
    EXPECT_EQ(r.Output.rfind(prefix + "x", 0), 0u) << r.Output.substr(0, 500);
    ASSERT_GT(r.Output.size(), tail.size());
    EXPECT_EQ(r.Output.substr(r.Output.size() - tail.size()), tail) << r.Output.substr(0, 500);
    EXPECT_TRUE(IsValidUtf8(r.Output)) << r.Output.substr(0, 500);
    EXPECT_EQ(std::count_if(r.Output.begin(), r.Output.end() - 1,
                            [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }),
              0)
        << r.Output.substr(0, 500);
  }
}

// Four hosts export at once into one folder, all with the same document id
// and ByRef: every document, read back, references a copy holding exactly
// its own blob's bytes, and no document or copy replaced another.
TEST_F(HostProcess, FourHostsExportIntoOneFolderWithOneDocumentId) {
  constexpr int kHosts = 4, kRounds = 15;
  std::vector<std::string> blobs(kHosts);
  std::vector<std::string> scripts(kHosts);
  for (int h = 0; h < kHosts; ++h) {
    // Large enough that the copies of different hosts overlap in time.
    blobs[h] = std::string(1 << 20, static_cast<char>('a' + h)) + "host " + std::to_string(h);
    const fs::path blob = sandbox_ / "in" / ("blob" + std::to_string(h) + ".bin");
    std::ofstream(blob, std::ios::binary) << blobs[h];
    scripts[h] = "110\t<kxConfig><Importfile>" + (sandbox_ / "out").string() +
                 "/doc_%docid.xml</Importfile><ByRef>true</ByRef>"
                 "<CreateNewDocId>false</CreateNewDocId></kxConfig>\n";
    for (int round = 0; round < kRounds; ++round)
      scripts[h] += "100\n350\t4711\n400\tHost=" + std::to_string(h) + "\n500\t" + blob.string() +
                    "\n600\n900\n";
  }
  std::vector<kx::testing::BoundedResult> results(kHosts);
  std::vector<std::thread> hosts;
  for (int h = 0; h < kHosts; ++h)
    hosts.emplace_back([&, h] {
      results[h] = RunBounded({KX_HOST_PATH, KX_PLUGIN_PATH, "-"}, 240000, scripts[h]);
    });
  for (auto& t : hosts) t.join();
  for (int h = 0; h < kHosts; ++h) EXPECT_EQ(results[h].ExitCode, 0) << results[h].Output;

  int documents = 0, copies = 0;
  for (const auto& e : fs::directory_iterator(sandbox_ / "out")) {
    const std::string name = e.path().filename().string();
    if (name.rfind("doc_4711", 0) != 0) {
      ++copies;
      continue;
    }
    ++documents;
    const int host = std::atoi(FieldOf(e.path(), u"Host").c_str());
    ASSERT_GE(host, 0);
    ASSERT_LT(host, kHosts);
    const std::vector<std::string> referenced = ReferencedCopies(e.path());
    ASSERT_EQ(referenced.size(), 1u) << name;
    EXPECT_TRUE(referenced[0] == blobs[host]) << name << " references another document's bytes";
  }
  EXPECT_EQ(documents, kHosts * kRounds);
  EXPECT_EQ(copies, kHosts * kRounds);  // no staged file left, none shared
}

// A host killed at any point of a large ByRef export leaves no partial file
// under a final name: a copy there is whole, a document there parses and
// every copy it references is whole. Only staged (dot-named) files may stay.
TEST_F(HostProcess, AHostKilledInTheMiddleLeavesNoPartialFile) {
  const std::string big(48u << 20, 'k');
  const fs::path blob = sandbox_ / "in" / "big.bin";
  std::ofstream(blob, std::ios::binary) << big;
  const fs::path script = sandbox_ / "export.kxs";
  std::ofstream(script) << "110\t<kxConfig><Importfile>" << (sandbox_ / "out").string()
                        << "/doc.xml</Importfile><ByRef>true</ByRef></kxConfig>\n100\n500\t"
                        << blob.string() << "\n500\t" << blob.string() << "\n600\n";
  for (const int delayMs : {0, 20, 60, 120, 200, 300, 450, 700}) {
    fs::remove_all(sandbox_ / "out");
    {
      kx::testing::ChildProcess host(KX_HOST_PATH, {KX_PLUGIN_PATH, script.string()});
      std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
      host.Kill();
    }
    if (!fs::exists(sandbox_ / "out")) continue;
    for (const auto& e : fs::directory_iterator(sandbox_ / "out")) {
      const std::string name = e.path().filename().string();
      if (name[0] == '.') continue;  // staged, never a final name
      if (name.rfind("doc", 0) == 0) {
        for (const std::string& copy : ReferencedCopies(e.path()))
          EXPECT_TRUE(copy.size() == big.size()) << delayMs << "ms: a referenced copy is cut short";
      } else {
        EXPECT_EQ(fs::file_size(e.path()), big.size()) << delayMs << "ms: " << name << " is cut short";
      }
    }
  }
}

}  // namespace
