/*
 * Tests the module list runner and the plug-in's own list. They check that entries initialise in
 * order and finalise in reverse, that a failing initialisation records its text (or one naming the
 * entry) and undoes the entries before it, and where the slots sit in the list and that filled
 * slots run. All tests share g_trace and the recorded load failure, and each test clears both
 * before its checks.
 */
#include "plugin/kxModuleList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "export/kxLoadFailure.h"
#include "platform/rtl/Exceptions.h"
#include "text/kxMath.h"

namespace {

// Each trace function appends "+" or "-" and its letter, so the order of calls reads as one
// string, such as "+a+b-b-a".
std::string g_trace;

void InitA() { g_trace += "+a"; }
void FiniA() { g_trace += "-a"; }
void InitB() { g_trace += "+b"; }
void FiniB() { g_trace += "-b"; }
void InitFailing() { throw Exception(u"TkxMath.Selftest failed!"); }
// An empty text, like the non-Exception thrown below, makes the runner fall back to
// "initialisation of " + the entry's name, here "math".
void InitFailingWithoutText() { throw Exception(u""); }
void InitThrowingNoException() { throw 42; }
// Its "-x" must never show in the trace, because the failing entry is not finalised.
void FiniFailing() { g_trace += "-x"; }

TEST(ModuleList, InitialisesInOrderAndFinalisesInReverse) {
  const kx::plugin::ModuleEntry entries[] = {{"a", InitA, FiniA}, {"b", InitB, FiniB}};
  g_trace.clear();
  kxExport::ClearLoadFailureForTesting();
  ASSERT_TRUE(kx::plugin::InitializeModules(entries));
  kx::plugin::FinalizeModules(entries);
  EXPECT_EQ(g_trace, "+a+b-b-a");
  EXPECT_TRUE(kxExport::LoadFailure().empty());
}

TEST(ModuleList, AFailureIsRecordedAndUndoesWhatWasInitialised) {
  const std::pair<void (*)(), std::u16string> failures[] = {
      {InitFailing, u"TkxMath.Selftest failed!"},
      // A failure without a text of its own still fails the load.
      {InitFailingWithoutText, u"initialisation of math failed"},
      {InitThrowingNoException, u"initialisation of math failed"},
  };
  for (const auto& [init, text] : failures) {
    const kx::plugin::ModuleEntry entries[] = {
        {"a", InitA, FiniA}, {"math", init, FiniFailing}, {"b", InitB, FiniB}};
    g_trace.clear();
    kxExport::ClearLoadFailureForTesting();
    EXPECT_FALSE(kx::plugin::InitializeModules(entries));
    EXPECT_EQ(kxExport::LoadFailure(), text);
    EXPECT_EQ(g_trace, "+a-a");  // the failing module and those after it are never finalised
    kx::plugin::FinalizeModules(entries);
    // The failed run has already undone "a", so finalising afterwards calls nothing.
    EXPECT_EQ(g_trace, "+a-a");
    kxExport::ClearLoadFailureForTesting();
  }
}

TEST(ModuleList, SlotsRunWhatThePluginPutThereAtTheirPlace) {
  const auto list = kx::plugin::ModuleList();
  std::vector<std::string> names;
  for (const auto& entry : list) names.push_back(entry.Name);
  // This gives the entry's index, or the list's size when the name is absent.
  const auto at = [&](const char* name) { return std::find(names.begin(), names.end(), name) - names.begin(); };
  EXPECT_LT(at("kxNet"), at("GUI host"));
  EXPECT_LT(at("GUI host"), at("configuration-store registration"));
  EXPECT_LT(at("configuration-store registration"), at("kxStyler"));
  EXPECT_LT(at("kxStyler"), at("main module"));
  // The last log flush runs before name lookup and the network layer close.
  EXPECT_LT(at("name lookup"), at("logging"));
  EXPECT_LT(at("logging"), at("GUI host"));

  // Empty, they do nothing; filled, they run the plug-in's functions in
  // load order and finalise in reverse.
  kxExport::ClearLoadFailureForTesting();
  // With the slots empty, the real list loads and unloads without touching g_trace.
  ASSERT_TRUE(kx::plugin::InitializeModules(list));
  kx::plugin::FinalizeModules(list);
  g_trace.clear();
  // The slots are filled against list order: the list's order still gives "+a+b".
  kx::plugin::FillModuleSlot(kx::plugin::kStylerSlot, InitB, FiniB);
  kx::plugin::FillModuleSlot(kx::plugin::kGuiHostSlot, InitA, FiniA);
  ASSERT_TRUE(kx::plugin::InitializeModules(list));
  EXPECT_EQ(g_trace, "+a+b");
  kx::plugin::FinalizeModules(list);
  EXPECT_EQ(g_trace, "+a+b-b-a");
  // Emptied again so that later runs of the list call no test functions.
  kx::plugin::FillModuleSlot(kx::plugin::kGuiHostSlot, nullptr, nullptr);
  kx::plugin::FillModuleSlot(kx::plugin::kStylerSlot, nullptr, nullptr);
}

TEST(ModuleList, AFailingMathSelftestIsRecordedAndLoadingAnswersFalse) {
  kxExport::ClearLoadFailureForTesting();
  TkxMath::detail::SetSelftestOverrideForTesting([] { return false; });
  const bool loaded = kx::plugin::InitializeModules(kx::plugin::ModuleList());
  TkxMath::detail::SetSelftestOverrideForTesting(nullptr);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(kxExport::LoadFailure(), u"TkxMath.Selftest failed!");
  kxExport::ClearLoadFailureForTesting();

  // Once the override is reset and the failure cleared, the same list loads again.
  ASSERT_TRUE(kx::plugin::InitializeModules(kx::plugin::ModuleList()));
  kx::plugin::FinalizeModules(kx::plugin::ModuleList());
}

}  // namespace
