/*
 * Builds the network settings and the objects made from them. The constructor fills
 * HttpClientOptions from the HKEY_LOCAL_MACHINE HTTP key, and CreateHttpClient, CreateHttpServer
 * and CreateSysLogClient copy the option structs into platform objects. LoadZ9Configuration
 * overwrites the server, TLS, syslog and SNMP options from the configuration store.
 * CreateEnterpriseServiceConsoleTools calls that load through UpdateEnterpriseServiceConsoleTools,
 * so the console writer sees the freshly read syslog and SNMP values. The option structs are the
 * only state these steps share.
 */
#include "environment/kxClassFactory.h"

#include "environment/kxConfigAccess.h"
#include "environment/kxConsoleTools.h"
#include "environment/kxNet_Indy.h"
#include "environment/kxVanto_Paths.h"
#include "platform/rtl/Exceptions.h"
#include "platform/rtl/NumberText.h"
#include "text/kxStrings_PlaceHolders.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Variant.h"
#include "system/internal/kxCipherToolsEvo3.h"
#include "system/kxRegistry.h"

// Starts null; the network module's initialise and finalise set and clear it, as the tests check.
TkxClassFactory* NetClassFactory = nullptr;

namespace {

using kx::platform::http::TlsSettings;

constexpr char16_t kHttpKey[] = u"SOFTWARE\\vanto\\System\\HTTP\\";

// The Default variant comes back when the value is missing. Conversion happens in the callers, so
// a string value that does not convert throws there (EVariantTypeCastError in the tests) and ends
// the constructor.
Variant Read(const UnicodeString& Name, const Variant& Default) {
  return TkxRegistry::GetValue(HKEY_LOCAL_MACHINE, kHttpKey, Name, Default, false);
}

int32_t ReadInteger(const UnicodeString& Name, int32_t Default) {
  return Read(Name, Variant::FromInteger(Default)).ToInteger();
}

bool ReadBoolean(const UnicodeString& Name, bool Default) {
  return Read(Name, Variant::FromBoolean(Default)).ToBoolean();
}

UnicodeString ReadText(const UnicodeString& Name, const UnicodeString& Default) {
  return VarToStr(Read(Name, Variant::FromUString(Default)));
}

// The text is read with an AnsiString default and handed back as UTF-8. Callers that store
// UnicodeString convert it back with ToUtf16.
AnsiString ReadAnsiText(const UnicodeString& Name, const AnsiString& Default) {
  return ToUtf8(VarToStr(Read(Name, Variant::FromString(Default))));
}

TlsSettings TlsSettingsOf(const TkxSSLOptions& Options) {
  TlsSettings tls;
  tls.CertFile = ToUtf8(Options.CertFile);
  tls.CipherList = ToUtf8(Options.CipherList);
  tls.KeyFile = ToUtf8(Options.KeyFile);
  tls.Method = Options.Method;
  tls.SSLVersions = Options.SSLVersions;
  tls.Mode = Options.Mode;
  tls.RootCertFile = ToUtf8(Options.RootCertFile);
  tls.VerifyDepth = Options.VerifyDepth;
  tls.VerifyDirs = ToUtf8(Options.VerifyDirs);
  tls.VerifyMode = Options.VerifyMode;
  tls.Password = ToUtf8(Options.Password);
  return tls;
}

// A logon cipher text deciphered; a password stored plain is used as it is,
// also when the cipher cannot read it at all.
UnicodeString DecipheredPassword(const AnsiString& Stored) {
  // An empty result from DecodeLogon means the stored text is taken as a plain password; "plain
  // text" therefore passes unchanged, as the tests check.
  const AnsiString deciphered = kxInternal::TkxCipher::DecodeLogon(Stored);
  return ToUtf16(deciphered.empty() ? Stored : deciphered);
}

bool BeginsWithHttps(const UnicodeString& Url) {
  constexpr std::u16string_view scheme = u"https://";
  return SameTextAscii(std::u16string_view(Url).substr(0, scheme.size()), scheme);
}

}  // namespace

// Each default passed here equals the member's initializer, so a missing value keeps the built-in
// setting. The reads run in order, and the first value that does not convert throws out of the
// constructor.
TkxClassFactory::TkxClassFactory() {
  TkxHttpClientOptions& o = HttpClientOptions;
  o.MaxAuthRetries = ReadInteger(u"MaxAuthRetries", 1);
  o.RedirectMaximum = ReadInteger(u"RedirectMaximum", 2);
  o.AllowCookies = ReadBoolean(u"AllowCookies", false);
  o.ReadTimeout = ReadInteger(u"ReadTimeout", 300000);
  o.ConnectTimeout = ReadInteger(u"ConnectTimeout", 5000);
  // BoundIP is read as an AnsiString and turned back into UTF-16; its default is the current,
  // empty, value.
  o.BoundIP = ToUtf16(ReadAnsiText(u"BoundIP", ToUtf8(o.BoundIP)));
  o.BoundPort = ReadInteger(u"BoundPort", 0);
  o.BoundPortMin = ReadInteger(u"BoundPortMin", 0);
  o.BoundPortMax = ReadInteger(u"BoundPortMax", 0);
  TkxSSLOptions& ssl = o.SSL;
  ssl.Active = ReadBoolean(u"UseSSL", false);
  ssl.CertFile = ReadText(u"CertFile", u"");
  ssl.CipherList = ToUtf16(ReadAnsiText(u"CipherList", ""));
  ssl.KeyFile = ReadText(u"KeyFile", u"");
  ssl.RootCertFile = ReadText(u"RootCertFile", u"");
  ssl.VerifyDepth = ReadInteger(u"VerifyDepth", 1);
  ssl.VerifyDirs = ToUtf16(ReadAnsiText(u"VerifyDirs", ""));
  ssl.Password = DecipheredPassword(ReadAnsiText(u"Password", ""));
  // The TkxIndy parsers compare case-insensitively and trim nothing. The tests show that an
  // unknown method text gives TLSv1_1 and that an empty VerifyMode gives the empty set.
  ssl.Method = TkxIndy::GetSSLMethod(ReadText(u"Method", u"TLSv1_2"));
  ssl.SSLVersions = TkxIndy::GetSSLVersions(ReadText(u"SSLVersions", u"[TLSv1_2]"));
  ssl.Mode = TkxIndy::GetSSLMode(ReadText(u"Mode", u"Both"));
  ssl.VerifyMode = TkxIndy::GetSSLVerifyMode(ReadText(u"VerifyMode", u""));
}

TkxClassFactory::~TkxClassFactory() = default;

std::unique_ptr<kx::platform::http::HttpClient> TkxClassFactory::CreateHttpClient(
    const UnicodeString& ServerUrl) const {
  const TkxHttpClientOptions& o = HttpClientOptions;
  kx::platform::http::ClientSettings s;
  s.MaxAuthRetries = o.MaxAuthRetries;
  s.RedirectMaximum = o.RedirectMaximum;
  s.AllowCookies = o.AllowCookies;
  s.HandleRedirects = o.HandleRedirects;
  s.ReadTimeout = o.ReadTimeout;
  s.ConnectTimeout = o.ConnectTimeout;
  s.BoundIP = ToUtf8(o.BoundIP);
  // Ports are narrowed to 16 bits: 70000 becomes 70000 − 65536 = 4464, while the options keep
  // 70000.
  s.BoundPort = static_cast<uint16_t>(o.BoundPort);
  s.BoundPortMin = static_cast<uint16_t>(o.BoundPortMin);
  s.BoundPortMax = static_cast<uint16_t>(o.BoundPortMax);
  // SSL.Active alone adds TLS settings to a plain http URL as well, and a https URL gets them even
  // when SSL is not active.
  if (o.SSL.Active || BeginsWithHttps(ServerUrl)) s.Tls = TlsSettingsOf(o.SSL);
  return std::make_unique<kx::platform::http::HttpClient>(std::move(s));
}

std::unique_ptr<kx::platform::http::HttpServer> TkxClassFactory::CreateHttpServer(
    int32_t Port, bool Activate) const {
  const TkxHttpServerOptions& o = HttpServerOptions;
  auto server = std::make_unique<kx::platform::http::HttpServer>();
  server->DefaultPort = Port;
  server->ServerSoftware = ServerName;
  server->AutoStartSession = true;
  server->SessionTimeOut = o.SessionTimeOut;
  server->TerminateWaitTime = o.TerminateWaitTime;
  server->MaximumHeaderLineCount = o.MaximumHeaderLineCount;
  server->MaxConnections = o.MaxConnections;
  // The server's own bindings are replaced, and every binding takes the Port argument, whatever
  // port it had.
  server->Bindings.clear();
  for (const TkxSocketBinding& b : o.Bindings) server->Bindings.push_back({b.IP, b.IPVersion, Port});
  // Unlike the client, the server looks at SSL.Active only.
  if (o.SSL.Active) server->Tls = TlsSettingsOf(o.SSL);
  // Activation comes last, so every setting is in place before listening. When it throws, the
  // unique_ptr frees the server on the way out.
  server->SetActive(Activate);
  return server;
}

std::unique_ptr<kx::platform::syslog::SysLogClient> TkxClassFactory::CreateSysLogClient() const {
  // The client is returned inactive; the caller decides when to open it.
  auto client = std::make_unique<kx::platform::syslog::SysLogClient>();
  client->Host = ToUtf8(SysLogClientOptions.Server);
  client->Port = SysLogClientOptions.Port;
  client->ReceiveTimeout = SysLogClientOptions.ReceiveTimeOut;
  return client;
}

// ---- Service settings from the configuration tree -------------------------------------

void TkxClassFactory::LoadZ9Configuration() {
  // Neither of the two early returns touches any option.
  if (!kxConfigAccess::IsRegistered()) return;  // counts as a store not connected
  const auto store = kxConfigAccess::OpenConfigStore(false, UnicodeString(), u"kx_configuration");
  store->SetCacheEnabled(true);
  // The store is asked to raise on its own errors, and caching is set before the connection check.
  store->SetRaiseExceptions(true);
  if (!store->IsConnected()) return;

  // One list is refilled for each node. The value and text lambdas look names up in whatever it
  // currently holds, so they must run right after that node is read.
  TkxConfigValues values;
  auto value = [&values](const UnicodeString& Name, const Variant& Default) {
    return kxConfigAccess::GetPropertyValueByName(Name, Default, values);
  };
  auto text = [&value](const UnicodeString& Name, const UnicodeString& Default) {
    return VarToStr(value(Name, Variant::FromUString(Default)));
  };
  // The list is cleared before the read. On failure the store's Message is thrown, and options
  // assigned before keep their new values.
  auto readRequired = [&](const UnicodeString& Key) {
    values.clear();
    if (!store->GetNodeProperties(Key, values)) throw Exception(store->Message());
  };

  TkxHttpServerOptions& server = HttpServerOptions;
  readRequired(u"/vanto/Software/Basics/HTTP");
  // The value is read as 64 bits and cut to 32; the default is the current setting.
  server.SessionTimeOut =
      static_cast<uint32_t>(value(u"SessionTimeOut", Variant::FromLongWord(server.SessionTimeOut)).ToInt64());
  server.TerminateWaitTime = static_cast<uint32_t>(
      value(u"TerminateWaitTime", Variant::FromLongWord(server.TerminateWaitTime)).ToInt64());
  server.MaximumHeaderLineCount =
      value(u"MaximumHeaderLineCount", Variant::FromInteger(server.MaximumHeaderLineCount)).ToInteger();
  server.MaxConnections = value(u"MaxConnections", Variant::FromInteger(server.MaxConnections)).ToInteger();
  server.Bindings.clear();
  for (const TkxConfigValue& v : values)
    if (v.Name.starts_with(u"Binding")) {
      TkxSocketBinding binding;
      binding.IP = ToUtf8(VarToStr(v.Value));
      binding.IPVersion = TkxIndy::GetIPVersion(binding.IP);
      server.Bindings.push_back(binding);
    }

  readRequired(u"/vanto/Software/Basics/HTTP/SSL");
  // Here the texts default to "" and VerifyDepth to 1, not to their current values; only Active
  // keeps its current default.
  TkxSSLOptions& ssl = server.SSL;
  ssl.Active = value(u"Active", Variant::FromBoolean(ssl.Active)).ToBoolean();
  ssl.CertFile = text(u"CertFile", u"");
  ssl.CipherList = text(u"CipherList", u"");
  ssl.KeyFile = text(u"KeyFile", u"");
  ssl.RootCertFile = text(u"RootCertFile", u"");
  ssl.VerifyDepth = value(u"VerifyDepth", Variant::FromInteger(1)).ToInteger();
  ssl.VerifyDirs = text(u"VerifyDirs", u"");
  // The store gives a UnicodeString, so it goes through UTF-8 before deciphering.
  ssl.Password = DecipheredPassword(ToUtf8(text(u"Password", u"")));
  ssl.Method = TkxIndy::GetSSLMethod(text(u"Method", u"TLSv1_2"));
  ssl.SSLVersions = TkxIndy::GetSSLVersions(text(u"SSLVersions", u"[TLSv1_2]"));
  // The server's default mode is "Server", while the client's registry default is "Both".
  ssl.Mode = TkxIndy::GetSSLMode(text(u"Mode", u"Server"));
  ssl.VerifyMode = TkxIndy::GetSSLVerifyMode(text(u"VerifyMode", u""));

  // The optional nodes are skipped when GetNodeProperties answers false, and their options stay as
  // they were.
  values.clear();
  if (store->GetNodeProperties(u"/vanto/Software/Basics/SysLog", values)) {
    TkxSysLogClientOptions& o = SysLogClientOptions;
    o.Active = value(u"Active", Variant::FromBoolean(o.Active)).ToBoolean();
    o.Server = text(u"Server", o.Server);
    o.Port = value(u"Port", Variant::FromInteger(o.Port)).ToInteger();
    o.ReceiveTimeOut =
        static_cast<uint32_t>(value(u"ReceiveTimeOut", Variant::FromLongWord(o.ReceiveTimeOut)).ToInt64());
    // The number is taken as the facility's ordinal as it stands.
    o.Facility = static_cast<TIdSyslogFacility>(value(u"Facility", Variant::FromInteger(o.Facility)).ToInteger());
    o.LogLevel = value(u"LogLevel", Variant::FromInteger(o.LogLevel)).ToInteger();
  }
  values.clear();
  if (store->GetNodeProperties(u"/vanto/Software/Basics/SNMP", values)) {
    TkxSNMPClientOptions& o = SNMPClientOptions;
    o.Active = value(u"Active", Variant::FromBoolean(o.Active)).ToBoolean();
    o.Server = text(u"Server", o.Server);
    o.Port = value(u"Port", Variant::FromInteger(o.Port)).ToInteger();
  }
}

// A null writer answers false before anything is loaded. An exception from LoadZ9Configuration
// passes out before the writer is changed.
bool TkxClassFactory::UpdateEnterpriseServiceConsoleTools(TkxConsoleTools* ConsoleTools) {
  if (ConsoleTools == nullptr) return false;
  LoadZ9Configuration();
  TkxConsoleTools& tools = *ConsoleTools;
  tools.SysLogActive = SysLogClientOptions.Active;
  tools.SysLogServer = SysLogClientOptions.Server;
  tools.SysLogPort = SysLogClientOptions.Port;
  tools.SysLogFacility = SysLogClientOptions.Facility;
  tools.SysLogLevel = SysLogClientOptions.LogLevel;
  tools.SysLogTimeOut = SysLogClientOptions.ReceiveTimeOut;
  tools.SNMPActive = SNMPClientOptions.Active;
  tools.SNMPServer = SNMPClientOptions.Server;
  tools.SNMPPort = SNMPClientOptions.Port;
  return true;
}

std::unique_ptr<TkxConsoleTools> TkxClassFactory::CreateEnterpriseServiceConsoleTools() {
  auto tools = std::make_unique<TkxConsoleTools>(false);
  tools->ServerName = ToUtf16(ServerName);
  tools->ServerTechName = ToUtf16(TechAppName);
  // Start parameters use the "--name=value" form. With "--instanceid=3" the instance id is 3, and
  // MutexName and the log file name become TechAppName + "-3".
  tools->AsService = tools->GetStartParameter(u"svcmode", Variant::FromBoolean(false), "--", "=").ToBoolean();
  const int32_t instanceId = tools->GetStartParameter(u"instanceid", Variant::FromInteger(0), "--", "=").ToInteger();
  tools->InstanceId = instanceId;
  // The default id is made on every call, even when "--instancetoken" is given, because the
  // argument is built before the lookup.
  tools->InstanceToken = VarToStr(tools->GetStartParameter(
      u"instancetoken", Variant::FromString(TkxStrings::CreateId().ToString()), "--", "="));
  const UnicodeString name = ToUtf16(TechAppName) + u"-" + IntToStr(instanceId);
  tools->MutexName = name;
  tools->LogFile = TkxVanto::GetLogPath() + name;
  tools->LogToFile = true;
  // This runs before RegisterConsoleSettings, so the syslog and SNMP values are in place when the
  // settings are registered. Its answer is always true here, because tools is never null.
  UpdateEnterpriseServiceConsoleTools(tools.get());
  tools->RegisterConsoleSettings();
  tools->SetConsoleTitle();
  TkxConsoleTools::ClsConsole();
  return tools;
}
