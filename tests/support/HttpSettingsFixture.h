// tests/support/HttpSettingsFixture.h — a test of the network module
// (environment/kxNet.h) with a registry of its own, below the test's scratch
// folder: HTTP settings are written there, and the module loaded from them.
// Tests only.
//
//   class Net : public kx::testing::HttpSettingsTest {
//     void SetUp() override { HttpSettingsTest::SetUp(); Configure(); }
//   };
//   TEST_F(Net, Slow) { Configure({{u"ReadTimeout", Variant::FromInteger(300)}}); ... }
#pragma once

#include <gtest/gtest.h>

#include <stdlib.h>

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "environment/kxNet.h"
#include "platform/rtl/Variant.h"
#include "system/kxRegistry.h"
#include "tests/support/ScratchFolder.h"

namespace kx::testing {

inline const UnicodeString kHttpSettingsKey = u"SOFTWARE\\vanto\\System\\HTTP";

// Value in decimal digits.
inline std::string Decimal(int64_t Value) {
  char digits[24];
  return std::string(digits, std::to_chars(digits, digits + sizeof(digits), Value).ptr);
}

class HttpSettingsTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    if (const char* v = ::getenv("VANTO_REGISTRY_DIR")) savedRegistry_ = v;
    std::error_code ec;
    std::filesystem::create_directories(P("registry"), ec);
    ASSERT_FALSE(ec) << ec.message();
    ::setenv("VANTO_REGISTRY_DIR", P("registry").c_str(), 1);
  }
  void TearDown() override {
    TkxNet::detail::FinalizeModule();
    ::setenv("VANTO_REGISTRY_DIR", savedRegistry_.c_str(), 1);
    ScratchFolderTest::TearDown();
  }

  // One HTTP setting.
  static void SetHttpValue(const UnicodeString& Name, const Variant& Value) {
    ASSERT_TRUE(TkxRegistry::SetValue(HKEY_LOCAL_MACHINE, kHttpSettingsKey, Name, Value, false));
  }

  // The HTTP settings written anew, short time-outs (connect 3 s, read 10 s)
  // unless Values name others, and the network module loaded again.
  static void Configure(const std::vector<std::pair<UnicodeString, Variant>>& Values = {}) {
    TkxRegistry::DeleteKey(HKEY_LOCAL_MACHINE, kHttpSettingsKey);
    SetHttpValue(u"ConnectTimeout", Variant::FromInteger(3000));
    SetHttpValue(u"ReadTimeout", Variant::FromInteger(10000));
    for (const auto& [name, value] : Values) SetHttpValue(name, value);
    TkxNet::detail::FinalizeModule();
    TkxNet::detail::InitializeModule();
  }

 private:
  std::string savedRegistry_;
};

}  // namespace kx::testing
