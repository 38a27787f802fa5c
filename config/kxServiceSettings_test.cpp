// The service settings of the network settings factory read from a real
// configuration store on SQLite, and the service's log writer made from them.
#include <gtest/gtest.h>

#include "config/kxConfigAccessImpl.h"
#include "config/kxConfigManager.h"
#include "config/kxConfigSchema.h"
#include "environment/kxClassFactory.h"
#include "environment/kxConsoleTools.h"
#include "environment/kxVanto_Identity.h"
#include "platform/db/Connection.h"
#include "platform/os/CommandLine.h"
#include "tests/support/FakeInstallation.h"

namespace {

namespace db = kx::platform::db;
using kx::testing::FakeInstallation;
using kx::testing::InstallKind;

// Each test starts with a fresh fake installation and a V2 kx_configuration table, and has config
// access registered for its whole run.
class ServiceSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_.CreateConfigDatabase({});
    CreateConfigTable(*db::Connection::Open(TkxVanto::GetConnectionString(true), u""), u"kx_configuration",
                      TST_V2);
    // Registered only after the table exists, so the first Set already finds it.
    RegisterConfigAccess();
  }
  // This also undoes the registration the second test makes again inside its loop.
  void TearDown() override { UnregisterConfigAccess(); }

  void Set(const UnicodeString& Key, const UnicodeString& Name, const Variant& Value) {
    // Each call uses a new store on kx_configuration. A failed ASSERT_TRUE in this void helper
    // ends only the helper, not the test.
    TkxConfigManager store(false, u"", u"kx_configuration");
    ASSERT_TRUE(store.SetConfigValue(Key, Name, Value)) << ToUtf8(store.Message.Get());
  }

  // Built before SetUp runs, so SetUp can use it.
  FakeInstallation fake_{InstallKind::Installed};
};

constexpr char16_t kHttp[] = u"/vanto/Software/Basics/HTTP";
constexpr char16_t kSsl[] = u"/vanto/Software/Basics/HTTP/SSL";

TEST_F(ServiceSettings, BindingsTlsAndOptionalNodes) {
  Set(kHttp, u"MaxConnections", Variant::FromInteger(40));
  Set(kHttp, u"Binding1", Variant::FromUString(u"127.0.0.1"));
  Set(kHttp, u"Binding2", Variant::FromUString(u"::1"));
  Set(kHttp, u"binding3", Variant::FromUString(u"10.0.0.1"));  // lower case: not a binding
  Set(kSsl, u"CertFile", Variant::FromUString(u"/etc/cert.pem"));
  TkxClassFactory factory;
  // These presets show which fields the load replaces and which it leaves alone.
  factory.HttpServerOptions.Bindings = {{"1.2.3.4", Id_IPv4}};
  factory.SysLogClientOptions.Port = 1514;
  factory.LoadZ9Configuration();
  const auto& server = factory.HttpServerOptions;
  EXPECT_EQ(server.MaxConnections, 40);
  EXPECT_EQ(server.MaximumHeaderLineCount, 1024);  // missing: the current value
  ASSERT_EQ(server.Bindings.size(), 2u);
  EXPECT_EQ(server.Bindings[0].IP, "127.0.0.1");
  EXPECT_EQ(server.Bindings[1].IP, "::1");
  // "::1" is an IPv6 address, so its binding is marked Id_IPv6.
  EXPECT_EQ(server.Bindings[1].IPVersion, Id_IPv6);
  EXPECT_EQ(server.SSL.CertFile, u"/etc/cert.pem");
  // No VerifyDepth or Mode is stored; these checks pin the values the options hold after the load.
  EXPECT_EQ(server.SSL.VerifyDepth, 1);
  EXPECT_EQ(server.SSL.Mode, sslmServer);
  EXPECT_EQ(factory.SysLogClientOptions.Port, 1514);  // no SysLog node: unchanged

  Set(u"/vanto/Software/Basics/SysLog", u"Active", Variant::FromBoolean(true));
  Set(u"/vanto/Software/Basics/SysLog", u"Port", Variant::FromInteger(5514));
  Set(u"/vanto/Software/Basics/SysLog", u"Facility", Variant::FromInteger(17));
  Set(u"/vanto/Software/Basics/SNMP", u"Server", Variant::FromUString(u"traps.example"));
  Set(u"/vanto/Software/Basics/SNMP", u"Port", Variant::FromInteger(1162));
  TkxConsoleTools tools;
  tools.AsService = true;
  tools.LogToFile = false;
  // The SysLog and SNMP keys were stored after LoadZ9Configuration, yet the tools get them, so
  // this call reads them itself.
  EXPECT_TRUE(factory.UpdateEnterpriseServiceConsoleTools(&tools));
  EXPECT_TRUE(tools.SysLogActive);
  EXPECT_EQ(tools.SysLogPort, 5514);
  EXPECT_EQ(tools.SysLogFacility, 17);
  EXPECT_EQ(tools.SNMPServer.Get(), u"traps.example");
  EXPECT_EQ(tools.SNMPPort, 1162);
  // No Active key is stored under SNMP, so SNMP stays off even though a server and a port are set.
  EXPECT_FALSE(tools.SNMPActive);
  // A null tools pointer returns false.
  EXPECT_FALSE(factory.UpdateEnterpriseServiceConsoleTools(nullptr));

  // A text that does not convert raises.
  Set(kHttp, u"MaxConnections", Variant::FromUString(u"many"));
  // Set replaced the stored 40 under the same key and name.
  EXPECT_ANY_THROW(factory.LoadZ9Configuration());
}

// Neither a store that is not registered nor one whose database cannot be opened may throw or
// change the preset options.
TEST_F(ServiceSettings, AStoreNotRegisteredOrNotConnectedChangesNothing) {
  Set(kHttp, u"MaxConnections", Variant::FromInteger(40));
  Set(u"/vanto/Software/Basics/SysLog", u"Port", Variant::FromInteger(5514));
  for (const char* store : {"not registered", "not connected"}) {
    if (store == std::string("not registered")) {
      UnregisterConfigAccess();
    } else {
      // The first pass left config access unregistered.
      RegisterConfigAccess();
      // The data link file names a database that is not there.
      fake_.WriteFile(fake_.Root() + "cfg/kxsyscfg.udl",
                      FakeInstallation::DataLinkFileBytes(u"Provider=SQLite;Data Source=missing/none.db"));
    }
    TkxClassFactory factory;
    factory.HttpServerOptions.MaxConnections = 3;
    factory.SysLogClientOptions.Port = 1514;
    factory.TechAppName = "kxexpsrv";
    // MaxConnections 40 is stored, so the preset 3 surviving shows nothing was read.
    EXPECT_NO_THROW(factory.LoadZ9Configuration()) << store;
    EXPECT_EQ(factory.HttpServerOptions.MaxConnections, 3) << store;
    // The writer still comes, with the factory's options.
    const std::unique_ptr<TkxConsoleTools> tools = factory.CreateEnterpriseServiceConsoleTools();
    ASSERT_NE(tools, nullptr) << store;
    // Port 5514 is stored, but the tools keep the factory's 1514.
    EXPECT_EQ(tools->SysLogPort, 1514) << store;
  }
}

TEST_F(ServiceSettings, TheServiceWriterFromStartParameters) {
  Set(u"/vanto/Software/Basics/SysLog", u"LogLevel", Variant::FromInteger(3));
  // "--INSTANCEID" in upper case and "--instancetoken" in lower case are both taken.
  fake_.SetArguments({u"--svcmode=true", u"--INSTANCEID=7", u"--instancetoken=T0K"});
  TkxClassFactory factory;
  factory.ServerName = "Export Server";
  factory.TechAppName = "kxexpsrv";
  const std::unique_ptr<TkxConsoleTools> tools = factory.CreateEnterpriseServiceConsoleTools();
  ASSERT_NE(tools, nullptr);
  EXPECT_TRUE(tools->AsService);
  EXPECT_EQ(tools->InstanceId, 7);
  EXPECT_EQ(tools->InstanceToken.Get(), u"T0K");
  // TechAppName and the instance id are joined with a dash: kxexpsrv and 7 give kxexpsrv-7, and
  // the log file path ends with the same text.
  EXPECT_EQ(tools->MutexName.Get(), u"kxexpsrv-7");
  EXPECT_TRUE(tools->LogFile.Get().ends_with(u"kxexpsrv-7"));
  EXPECT_EQ(tools->ServerName.Get(), u"Export Server");
  // LogLevel comes from the store's SysLog key, while the other fields come from the arguments and
  // the factory.
  EXPECT_EQ(tools->SysLogLevel, 3);
}

}  // namespace
