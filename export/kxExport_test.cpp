// The command entry in-process: the command table, the settings of the
// configuration string and the settings dialog through a fake form.
#include "export/kxExport.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "export/kxPluginState.h"
#include "export/kxSettingsForm.h"
#include "tests/support/CommandEntry.h"

namespace {

using kxExport::PluginState;

using Call = kx::testing::CommandCall;
using kx::testing::CallCommand;

// Fixture that resets the shared plug-in state before and after each test, so that settings,
// documents and texts stored by one test never reach the next.
class CommandEntry : public ::testing::Test {
 protected:
  void SetUp() override { kxExport::ResetPluginState(); }
  // Besides the second reset, a null factory is installed so that a factory capturing a finished
  // test's locals by reference is not left behind for later tests.
  void TearDown() override {
    kxExport::ResetPluginState();
    kxExport::SetSettingsFormFactory(nullptr);
  }
};

// BuildTest accepts only 100 here, and 99 and 0 give -1.
TEST_F(CommandEntry, BuildTestAndSimpleAnswers) {
  EXPECT_EQ(kxExport::BuildTest(100), 0);
  EXPECT_EQ(kxExport::BuildTest(99), -1);
  EXPECT_EQ(kxExport::BuildTest(0), -1);
  // Command 101 answers "3", and 105 answers a non-empty text with code 0.
  EXPECT_EQ(CallCommand(101).data, u"3");
  const Call version = CallCommand(105);
  EXPECT_EQ(version.rc, 0);
  EXPECT_FALSE(version.data.empty());
  // Any command outside the table answers 0 and hands its input back unchanged. This includes
  // negative, zero, an unused 102 and the int32 maximum.
  for (int32_t unknown : {700, -1, 0, 102, 2147483647}) {
    const Call c = CallCommand(unknown, u"input");
    EXPECT_EQ(c.rc, 0) << unknown;
    EXPECT_EQ(c.data, u"input") << unknown;
  }
}

// With null Data or Error buffers the entry writes nothing, but it still returns its code.
TEST_F(CommandEntry, NullBuffersAreNeverWritten) {
  char16_t error[256] = u"x";
  EXPECT_EQ(kxExport::WideExport(101, nullptr, 0, error), -1);  // 101 must answer into Data
  // The error buffer is given, so the failure text lands there, wrapped in the process-exception
  // prefix.
  EXPECT_EQ(std::u16string(error), u"unexpected process exception (no data buffer for the answer)");
  // Command 850 must answer into Data too, and with no error buffer the -1 is the only sign of the
  // failure.
  EXPECT_EQ(kxExport::WideExport(850, nullptr, 0, nullptr), -1);
  EXPECT_EQ(kxExport::WideExport(110, nullptr, 0, nullptr), 0);  // reads as empty
  // A null input for 110 is parsed as an empty configuration, which sets Priority to its default 4
  // and not to the load value 0.
  EXPECT_EQ(PluginState().Priority, 4);
  EXPECT_EQ(kxExport::WideExport(400, nullptr, 0, nullptr), -1);  // no hand-over object
}

// Before any 110 call Priority is 0, every Boolean is false and 850 answers empty, which differs
// from what an empty configuration gives.
TEST_F(CommandEntry, AtLoadEverySettingIsEmpty) {
  const auto& s = PluginState();
  EXPECT_EQ(s.Priority, 0);
  EXPECT_FALSE(s.ByRef);
  EXPECT_FALSE(s.Include);
  EXPECT_FALSE(s.CreateNewDocId);
  EXPECT_EQ(CallCommand(850).data, u"");
}

TEST_F(CommandEntry, ConfigurationStringSettings) {
  auto& s = PluginState();
  // An empty string still counts as a configuration. Priority goes to 4 and CreateNewDocId stays
  // false because no document was parsed.
  ASSERT_EQ(CallCommand(110, u"").rc, 0);
  EXPECT_EQ(s.Priority, 4);
  EXPECT_FALSE(s.CreateNewDocId);  // empty text: false
  ASSERT_EQ(CallCommand(110, u"  \r\n ").rc, 0);
  EXPECT_FALSE(s.CreateNewDocId);

  // The root element's name is not checked, so any root is read, and the non-ASCII PostScheme
  // value comes back unchanged.
  ASSERT_EQ(CallCommand(110, u"<AnyRoot><Importfile>/tmp/a.xml</Importfile><Priority>7</Priority>"
                         u"<ByRef>true</ByRef><PostScheme>P\u00e4</PostScheme></AnyRoot>")
                    .rc,
            0);
  EXPECT_EQ(s.Importfile, u"/tmp/a.xml");
  EXPECT_EQ(s.Priority, 7);
  EXPECT_TRUE(s.ByRef);
  EXPECT_EQ(s.PostScheme, u"P\u00e4");
  EXPECT_TRUE(s.CreateNewDocId);  // parsed string without the key: true

  // Present but empty: Priority and the Booleans take their defaults, texts become empty.
  ASSERT_EQ(CallCommand(110, u"<kxConfig><Importfile></Importfile><Priority></Priority><ByRef/>"
                         u"<CreateNewDocId></CreateNewDocId></kxConfig>")
                    .rc,
            0);
  EXPECT_EQ(s.Importfile, u"");
  EXPECT_EQ(s.Priority, 4);
  EXPECT_FALSE(s.ByRef);
  EXPECT_TRUE(s.CreateNewDocId);

  // Not XML: stored for 850, settings unchanged.
  ASSERT_EQ(CallCommand(110, u"<kxConfig><Task>T</Task></kxConfig>").rc, 0);
  ASSERT_EQ(CallCommand(110, u"not <xml at all \U0001F600").rc, 0);
  EXPECT_EQ(s.Task, u"T");
  EXPECT_EQ(CallCommand(850).data, u"not <xml at all \U0001F600");
}

// The configuration string is the host's text, held as UTF-8 whatever its
// declaration names.
TEST_F(CommandEntry, AConfigurationStringIsReadAsUtf8WhateverItDeclares) {
  auto& s = PluginState();
  // Each declared encoding name, whether or not it matches the text, gives the same parsed values.
  for (const char16_t* name : {u"UTF-8", u"Shift_JIS", u"GBK", u"ISO-8859-1", u"UTF-16", u"utf_8", u"UTF-7"}) {
    // Importfile is first set to "none" so that each pass shows the next call really overwrote it.
    ASSERT_EQ(CallCommand(110, u"<kxConfig><Importfile>none</Importfile></kxConfig>").rc, 0);
    const std::u16string config = u"<?xml version=\"1.0\" encoding=\"" + std::u16string(name) +
                                  u"\"?>\r\n<kxConfig><Importfile>C:\\Temp\\\u8868~\u00E4.xml</Importfile>"
                                  u"<Priority>2</Priority></kxConfig>";
    ASSERT_EQ(CallCommand(110, config).rc, 0);
    EXPECT_EQ(s.Importfile, u"C:\\Temp\\\u8868~\u00E4.xml") << ToUtf8(name);
    EXPECT_EQ(s.Priority, 2) << ToUtf8(name);
    EXPECT_EQ(CallCommand(850).data, config);  // kept as given
  }
}

TEST_F(CommandEntry, AnUnconvertiblePriorityKeepsTheSettingsReadBeforeIt) {
  auto& s = PluginState();
  ASSERT_EQ(CallCommand(110, u"<kxConfig><Include>true</Include></kxConfig>").rc, 0);
  // "high" cannot convert to an integer, so 110 answers -1 with the converter's message wrapped.
  // Importfile and Task, read before Priority, are kept, and Include after it is not read.
  const Call c = CallCommand(110, u"<kxConfig><Importfile>new</Importfile><Task>t</Task>"
                              u"<Priority>high</Priority><Include>false</Include></kxConfig>");
  EXPECT_EQ(c.rc, -1);
  EXPECT_EQ(c.error.rfind(u"unexpected process exception (", 0), 0u);
  EXPECT_EQ(c.error, u"unexpected process exception (Could not convert variant of type "
                     u"(UnicodeString) into type (Integer))");
  EXPECT_EQ(s.Importfile, u"new");
  EXPECT_EQ(s.Task, u"t");
  EXPECT_TRUE(s.Include);  // read after Priority: unchanged
  // Even the string that failed is stored for 850.
  EXPECT_EQ(CallCommand(850).data.find(u"high") != std::u16string::npos, true);
}

TEST_F(CommandEntry, CommandsWithoutAHandOverObject) {
  PluginState().DocId = "doc";
  // Without command 100 no hand-over object exists, so each document command fails with the same
  // message, and 900 still answers 0.
  for (int32_t command : {200, 400, 450, 500, 510, 530}) {
    const Call c = CallCommand(command, u"A=1");
    EXPECT_EQ(c.rc, -1) << command;
    EXPECT_EQ(c.error, u"unexpected process exception (no document open (command 100 missing))")
        << command;
  }
  EXPECT_EQ(PluginState().DocId, "doc");  // 200 left it
  EXPECT_EQ(CallCommand(900).rc, 0);
}

TEST_F(CommandEntry, DocumentLifecycle) {
  auto& s = PluginState();
  // Calls before 100 store a target and a document id. Command 100 then clears the target but
  // keeps the id, converted to UTF-8, so é becomes the two bytes checked below.
  CallCommand(130, u"/before");
  CallCommand(350, u"id-\u00e9");
  ASSERT_EQ(CallCommand(100).rc, 0);
  EXPECT_EQ(s.ExportTarget, u"");  // 100 clears the target
  EXPECT_EQ(s.DocId, "id-\xc3\xa9");  // and keeps the document id
  CallCommand(130, u"/target");
  CallCommand(110, u"<kxConfig><Task>t</Task></kxConfig>");
  // Text stored by 300 is emptied again by 200.
  CallCommand(300, u"stored");

  EXPECT_EQ(CallCommand(510, u"name").rc, 0);  // no blob yet: nothing happens
  // A field in name[type]=value form is added. The cell at row 2 then makes the table three rows
  // long, while row -2 is refused without changing the answer.
  EXPECT_EQ(CallCommand(400, u"Amount[INT]=7").rc, 0);
  EXPECT_EQ(CallCommand(450, u"Total,2=x").rc, 0);
  EXPECT_EQ(CallCommand(450, u"Total,-2=x").rc, 0);  // refused cell, still answer 0
  // The blob is recorded by reference even though the path does not exist, so 510 and 530 then
  // name and type it. The 510 at the start had no blob and did nothing.
  EXPECT_EQ(CallCommand(500, u"/no/such/blob.pdf").rc, 0);
  EXPECT_EQ(CallCommand(510, u"the name").rc, 0);
  EXPECT_EQ(CallCommand(530, u"invoice").rc, 0);
  TkxPluginTools& tools = *s.PluginTools;
  ASSERT_EQ(tools.Fields.size(), 1u);
  ASSERT_EQ(tools.Blobs.size(), 1u);
  EXPECT_TRUE(tools.Blobs[0].Reference);
  EXPECT_EQ(tools.Blobs[0].BlobName, u"the name");
  EXPECT_EQ(tools.Blobs[0].DocType, u"invoice");
  EXPECT_EQ(tools.GetTableRowCount(), 3);

  s.PluginTools->AddTableRow(u"1=[1]");
  // Command 200 empties the fields, the document id and the stored text, but keeps the table rows,
  // the export target and the settings from 110.
  ASSERT_EQ(CallCommand(200).rc, 0);
  EXPECT_TRUE(s.PluginTools->Fields.empty());
  EXPECT_EQ(s.PluginTools->TableRows.size(), 2u);  // Clear keeps the rows
  EXPECT_EQ(s.DocId, "");
  EXPECT_EQ(s.StoredText, u"");
  EXPECT_EQ(s.ExportTarget, u"/target");
  EXPECT_EQ(s.Task, u"t");

  // Calling 100 twice in a row is accepted. Command 900 then frees the hand-over object, after
  // which 400 fails again.
  ASSERT_EQ(CallCommand(100).rc, 0);
  ASSERT_EQ(CallCommand(100).rc, 0);
  EXPECT_TRUE(s.PluginTools->Fields.empty());
  ASSERT_EQ(CallCommand(900).rc, 0);
  EXPECT_EQ(s.PluginTools, nullptr);
  EXPECT_EQ(CallCommand(400, u"a=b").rc, -1);
}

TEST_F(CommandEntry, ExportRunTextIsHandedBackUnwrapped) {
  PluginState().LastExportError = u"old";
  const Call c = CallCommand(600);  // no hand-over object: the run answers in its own form
  // When the run fails, its own text is handed back as LastExportError holds it, not wrapped in
  // the process-exception prefix.
  if (c.rc == -1) {
    EXPECT_EQ(c.error.rfind(u"unexpected process exception", 0), std::u16string::npos);
    EXPECT_EQ(c.error, PluginState().LastExportError);
    EXPECT_FALSE(c.error.empty());
  }
}

// An error text that repeats a long path is cut to 1,023 units ending
// "...", never between the two halves of a character; the host's answers
// are not cut.
TEST_F(CommandEntry, LongErrorTextsAreCut) {
  // Three folders are used: plain letters, and emoji after "/proc/" and after "/proc/x". The
  // one-unit shift moves where the cut falls against a surrogate pair.
  for (const std::u16string& folder : {u"/proc/" + std::u16string(5000, u'd'),
                                       u"/proc/" + std::u16string(3000, u'\xD83D') ,
                                       u"/proc/x" + std::u16string(3000, u'\xD83D')}) {
    std::u16string path;
    // Each placeholder high surrogate is replaced by a whole emoji of two UTF-16 units.
    for (char16_t c : folder) path += c == u'\xD83D' ? std::u16string(u"\U0001F600") : std::u16string(1, c);
    const std::u16string config = u"<kxConfig><Importfile>" + path + u"/x.xml</Importfile></kxConfig>";
    ASSERT_EQ(CallCommand(110, config).rc, 0);
    ASSERT_EQ(CallCommand(100).rc, 0);
    const Call c = CallCommand(600);
    ASSERT_EQ(c.rc, -1);
    EXPECT_LE(c.error.size(), size_t{1023});
    // The lower bound leaves room for a high surrogate dropped before "...", which makes the text
    // a unit or so shorter than 1,023.
    EXPECT_GE(c.error.size(), size_t{1020});
    EXPECT_EQ(c.error.rfind(u"create document exception (", 0), 0u);
    ASSERT_EQ(c.error.substr(c.error.size() - 3), u"...");
    const char16_t last = c.error[c.error.size() - 4];
    EXPECT_FALSE(last >= 0xD800 && last <= 0xDBFF);
    // The text before "..." is the start of LastExportError.
    EXPECT_EQ(c.error.substr(0, c.error.size() - 3), PluginState().LastExportError.substr(0, c.error.size() - 3));
    EXPECT_EQ(CallCommand(850).data, config);  // answers are whole
  }
}

// A fake of the settings dialog: controls by name.
struct FakeForm : kxExport::TkxSettingsForm {
  // These are references into the test, so what the dialog showed stays readable after the form is
  // destroyed.
  std::map<std::u16string, std::u16string>& texts;
  std::map<std::u16string, bool>& checks;
  std::map<std::u16string, int32_t>& indexes;
  std::vector<std::u16string>& order;
  bool ok;
  // Runs between showing and writing back and stands in for the user's edits. If ok is false, the
  // form returns false as a Cancel would.
  std::function<void()> userEdits;
  FakeForm(std::map<std::u16string, std::u16string>& t, std::map<std::u16string, bool>& c,
           std::map<std::u16string, int32_t>& i, std::vector<std::u16string>& o, bool k,
           std::function<void()> e)
      : texts(t), checks(c), indexes(i), order(o), ok(k), userEdits(std::move(e)) {}
  // Records each control's name in call order and shows its value by kind. A selected index
  // outside 0–6 shows as -1. Only when ok is set does it write the maps back into values.
  bool Execute(kx::platform::DialogValues& values) override {
    using kx::platform::DialogValue;
    for (const DialogValue& v : values) {
      order.push_back(v.Control);
      if (v.What == DialogValue::kText) texts[v.Control] = v.Text;
      if (v.What == DialogValue::kChecked) checks[v.Control] = v.Number != 0;
      if (v.What == DialogValue::kSelectedIndex)
        indexes[v.Control] = v.Number >= 0 && v.Number < 7 ? v.Number : -1;  // seven priorities
    }
    if (userEdits) userEdits();
    if (!ok) return false;
    for (DialogValue& v : values) {
      // Controls the user left alone go back with the value they were shown, since the first loop
      // filled the maps.
      if (v.What == DialogValue::kText) v.Text = texts[v.Control];
      if (v.What == DialogValue::kChecked) v.Number = checks[v.Control] ? 1 : 0;
      if (v.What == DialogValue::kSelectedIndex) v.Number = indexes[v.Control];
    }
    return true;
  }
};

TEST_F(CommandEntry, SettingsDialogBuildsAStringTheHostSendsBack) {
  std::map<std::u16string, std::u16string> texts;
  std::map<std::u16string, bool> checks;
  std::map<std::u16string, int32_t> indexes;
  std::vector<std::u16string> order;
  bool ok = true;
  std::function<void()> userEdits;
  // The factory captures the test's locals by reference, and TearDown replaces it before they go
  // out of scope.
  kxExport::SetSettingsFormFactory([&]() -> std::unique_ptr<kxExport::TkxSettingsForm> {
    return std::make_unique<FakeForm>(texts, checks, indexes, order, ok, userEdits);
  });
  auto& s = PluginState();
  // Priority 9 lies outside the seven entries, so the dialog selects none.
  ASSERT_EQ(CallCommand(110, u"<kxConfig><Importfile>in</Importfile><Priority>9</Priority>"
                         u"<Project>p</Project><CreateNewDocId>false</CreateNewDocId></kxConfig>")
                    .rc,
            0);

  ok = false;  // Cancel changes nothing
  const std::u16string before = CallCommand(850).data;
  // On Cancel, 800 still answers 0 and 850 is unchanged. The dialog was shown 17 controls, with
  // the import-file edit first.
  ASSERT_EQ(CallCommand(800).rc, 0);
  EXPECT_EQ(CallCommand(850).data, before);
  EXPECT_EQ(order.size(), 17u);
  EXPECT_EQ(order.front(), u"edt_Importfile");
  EXPECT_EQ(order[2], u"cb_newdocid");
  EXPECT_EQ(texts[u"edt_project"], u"p");
  EXPECT_EQ(indexes[u"cb_Priority"], -1);  // 9 selects none

  ok = true;
  userEdits = [&] {
    texts[u"edt_Importfile"] = u"changed & <quoted>";
    texts[u"cb_Post"] = u"post";
    checks[u"cb_ByRef"] = true;
  };
  ASSERT_EQ(CallCommand(800).rc, 0);
  EXPECT_EQ(s.Importfile, u"in");  // settings change only through 110
  // Command 850 now answers the string the dialog built from the edited values.
  const std::u16string built = CallCommand(850).data;
  EXPECT_NE(built.find(u"<kxConfig"), std::u16string::npos) << ToUtf8(built);
  const size_t importPos = built.find(u"<Importfile>");
  const size_t byRefPos = built.find(u"<ByRef>");
  const size_t priorityPos = built.find(u"<Priority>");
  const size_t newIdPos = built.find(u"<CreateNewDocId>");
  EXPECT_LT(importPos, byRefPos);
  EXPECT_LT(byRefPos, priorityPos);
  EXPECT_LT(priorityPos, newIdPos);
  // The dialog writes in its own order, not in the order 110 reads.
  size_t previous = 0;
  // Each of the 17 keys appears once as an element, either open or empty, in this fixed order.
  for (const char16_t* key :
       {u"Importfile", u"ServerName", u"State", u"Task", u"ByRef", u"Priority", u"Include",
        u"Application", u"Destination", u"ExportTitle", u"Project", u"ExportService",
        u"ConvertScheme", u"ScriptScheme", u"PostScheme", u"ExportScheme", u"CreateNewDocId"}) {
    const std::u16string open = u"<" + std::u16string(key);
    const size_t at = built.find(open);
    ASSERT_NE(at, std::u16string::npos) << ToUtf8(key);
    ASSERT_TRUE(built[at + open.size()] == u'>' || built[at + open.size()] == u'/') << ToUtf8(key);
    EXPECT_GT(at, previous) << ToUtf8(key);
    previous = at;
  }

  // Sending the built string back through 110 applies the edits. The escaped & and angle brackets
  // return intact, the unselected priority becomes -1, the unchecked new-id box gives false, and
  // the untouched project stays "p".
  ASSERT_EQ(CallCommand(110, built).rc, 0);
  EXPECT_EQ(s.Importfile, u"changed & <quoted>");
  EXPECT_EQ(s.PostScheme, u"post");
  EXPECT_TRUE(s.ByRef);
  EXPECT_EQ(s.Priority, -1);
  EXPECT_FALSE(s.CreateNewDocId);
  EXPECT_EQ(s.Project, u"p");
}

// Without a form factory, command 800 fails with the display message.
TEST_F(CommandEntry, SettingsDialogWithoutADisplayFails) {
  const Call c = CallCommand(800);
  EXPECT_EQ(c.rc, -1);
  EXPECT_EQ(c.error, u"unexpected process exception (the settings dialog needs a display)");
}

}  // namespace
