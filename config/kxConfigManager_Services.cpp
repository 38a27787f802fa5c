// TkxConfigManager: the service registry in the tree — instances publish
// their token, port and URL and their ready state, cluster nodes reset and
// count them, clients find a service's URL and token, permission objects are
// copied, and an instance registers for change events.
#include "config/kxConfigManager.h"
#include "config/kxConfigManager_Internal.h"
#include "environment/kxNet_Indy.h"
#include "environment/kxNet_Url.h"
#include "environment/kxVanto_Identity.h"
#include "environment/kxVanto_Paths.h"
#include "platform/os/HostProgram.h"
#include "platform/process/Process.h"
#include "platform/rtl/CaseMapping.h"
#include "platform/rtl/Exceptions.h"
#include "system/kxToolsEvo2_Identity.h"

using namespace kxConfigDetail;

namespace {

constexpr char16_t kServicesKey[] = u"/vanto/Software/vanto enterprise daemon/Services";
constexpr char16_t kSslKey[] = u"/vanto/Software/Basics/HTTP/SSL";
constexpr char16_t kCommonKey[] = u"/vanto/Software/Basics/Common";
constexpr char16_t kPermissionObjects[] = u"/vanto/Permissions/Objects/";
// The local machine in default URLs.
constexpr char16_t kLocalHost[] = u"localhost";

// The file name of Path ("/" and "\" both separate), lower-cased, without
// one trailing ".exe": daemon files on Linux have no extension, while peers
// sharing the database store Windows paths.
UnicodeString DaemonFile(const UnicodeString& Path) {
  // The last "/" or "\" ends the directory part, so "C:\Programs\Daemon.EXE" and "/opt/daemon"
  // both become "daemon"; a path with neither separator is taken whole.
  const size_t slash = Path.find_last_of(u"/\\");
  UnicodeString name = LowerText(slash == UnicodeString::npos ? Path : Path.substr(slash + 1));
  // Lower-casing first lets ".EXE" match here as well; only one ".exe" is cut, so "a.exe.exe"
  // gives "a.exe".
  if (name.ends_with(u".exe")) name.resize(name.size() - 4);
  return name;
}

// The running program's file name, in the same form as each service's ServicePath, so the two can
// be compared directly.
UnicodeString HostFile() { return DaemonFile(ToUtf16(kx::platform::HostProgramFileName())); }

UnicodeString Decimal(int64_t N) { return ToUtf16(std::to_string(N)); }

}  // namespace

// ---- Reading the registry ----------------------------------------------------------------

UnicodeString TkxConfigManager::ServiceFileOf(const TConfigNode& Service) {
  // A service without a ServicePath gives "", which matches no host and no service name.
  return DaemonFile(VarToStr(GetConfigValue(Service.Key, u"ServicePath", TextValue(u""), false)));
}

// Calls Visit with the key of each instance on ClusterNode, for every service whose Active is
// true. Services whose cluster node is marked inactive are skipped.
void TkxConfigManager::ForEachInstance(int32_t ClusterNode, bool ResetNodeZero,
                                       const std::function<void(const UnicodeString& InstanceKey)>& Visit) {
  TConfigNodes services;
  GetChildNodes(kServicesKey, services, true);
  for (const TConfigNode& service : services) {
    if (!GetConfigValue(service.Key, u"Active", Variant::FromBoolean(false), false).ToBoolean()) continue;
    // On node 0 a reset first writes NodeId 0 and copies the service's Instances (default 1) into
    // "Cluster/Node 0", so the reads below always find a count there.
    if (ResetNodeZero && ClusterNode == 0) {
      const UnicodeString zero = service.Key + u"Cluster/Node 0";
      SetConfigValue(zero, u"NodeId", Variant::FromInteger(0));
      SetConfigValue(zero, u"Instances",
                     GetConfigValue(service.Key, u"Instances", Variant::FromInteger(1), false));
    }
    const UnicodeString nodeKey = service.Key + u"Cluster/Node " + Decimal(ClusterNode) + u"/";
    // The node's activity is checked by the stored NodeId, which defaults to 0, not by ClusterNode
    // itself.
    const int64_t node = GetConfigValue(nodeKey, u"NodeId", Variant::FromInteger(0), false).ToInt64();
    // A node without an Instances value counts 0 and visits nothing.
    const int64_t count = GetConfigValue(nodeKey, u"Instances", Variant::FromInteger(0), false).ToInt64();
    if (!GetConfigValue(TkxVanto::GetZ9ClusterNodePath(static_cast<int32_t>(node)), u"Active",
                        Variant::FromBoolean(true), false)
             .ToBoolean())
      continue;
    // Node 0 numbers its instances from 0, the others from 1.
    const int64_t first = node == 0 ? 0 : 1;
    // Example: node 0 with 2 instances visits "Instance 0" and "Instance 1", while node 3 with 2
    // visits "Instance 1" and "Instance 2".
    for (int64_t i = first; i < first + count; ++i) Visit(nodeKey + u"Instance " + Decimal(i));
  }
}

// ---- Publishing -------------------------------------------------------------------------

bool TkxConfigManager::PublishInstanceToken(const TIdType& Token, int32_t InstanceId, int32_t InstancePort) {
  const bool secure = GetConfigValue(kSslKey, u"Active", Variant::FromBoolean(false), false).ToBoolean();
  const bool manual =
      GetConfigValue(kCommonKey, u"ManualServiceUrlConfig", Variant::FromBoolean(false), false).ToBoolean();
  const int32_t node = TkxVanto::GetClusterNode();
  const UnicodeString host = HostFile();
  TConfigNodes services;
  GetChildNodes(kServicesKey, services, true);
  bool taken = false;
  for (const TConfigNode& service : services) {
    const int64_t rootPort = GetConfigValue(service.Key, u"RootPort", Variant::FromInteger(0), false).ToInt64();
    // A service is taken when its file is the host program's, or else when the port fits its root
    // port. Example: RootPort 8000 with InstanceId 2 takes port 8002. Every service that fits is
    // written, not only the first.
    if (!(ServiceFileOf(service) == host && !host.empty()) && InstancePort != rootPort + InstanceId) continue;
    const UnicodeString path = TkxVanto::GetZ9ClusterNodeServicePath(service.Name, node, InstanceId);
    SetConfigValue(path, u"InstanceToken", TextValue(IdText(Token)));
    SetConfigValue(path, u"InstanceHandle", Variant::FromLongWord(kx::platform::CurrentProcessId()));
    // With ManualServiceUrlConfig on, or no port given, a stored port and URL are left untouched.
    if (InstancePort > 0 && !manual) {
      SetConfigValue(path, u"InstancePort", Variant::FromInteger(InstancePort));
      // The URL uses https only when the SSL key is Active, and is built from the computer name
      // and the given port.
      SetConfigValue(path, u"InstanceUrl",
                     TextValue(ToUtf16(TkxNet::BuildUrl(secure, TkxTools::GetComputerNameEx(3), InstancePort,
                                                        UnicodeString(), {}, kxENC_Mega))));
    }
    taken = true;
  }
  // True when at least one service was written.
  return taken;
}

bool TkxConfigManager::PublishReadyState(int32_t InstanceId) {
  const UnicodeString host = HostFile();
  TConfigNodes services;
  GetChildNodes(kServicesKey, services, true);
  for (const TConfigNode& service : services) {
    // Only the file name decides here, not the port. An empty host name matches nothing, and the
    // first matching service is the only one marked.
    if (host.empty() || ServiceFileOf(service) != host) continue;
    SetConfigValue(TkxVanto::GetZ9ClusterNodeServicePath(service.Name, TkxVanto::GetClusterNode(), InstanceId),
                   u"InstanceReady", Variant::FromBoolean(true));
    return true;
  }
  return false;
}

bool TkxConfigManager::ResetReadyStates(int32_t ClusterNode) {
  // Uses the reset form of the walk, so node 0's NodeId and Instances are refreshed before its
  // instances are cleared.
  ForEachInstance(ClusterNode, true, [this](const UnicodeString& Instance) {
    SetConfigValue(Instance, u"InstanceReady", Variant::FromBoolean(false));
  });
  return true;
}

int32_t TkxConfigManager::CheckReadyStates(int32_t ClusterNode) {
  int32_t pending = 0;
  ForEachInstance(ClusterNode, false, [&](const UnicodeString& Instance) {
    // Only instances that have published a token count as pending, so an instance that never
    // started does not hold the count above 0.
    if (!GetConfigValue(Instance, u"InstanceReady", Variant::FromBoolean(false), false).ToBoolean() &&
        !VarToStr(GetConfigValue(Instance, u"InstanceToken", TextValue(u""), false)).empty())
      ++pending;
  });
  return pending;
}

bool TkxConfigManager::PublishPermissionObjects(const UnicodeString& SourcePath,
                                                const UnicodeString& PermissionObject, bool SingleInstance,
                                                bool CheckActiveState) {
  const UnicodeString target = kPermissionObjects + PermissionObject;
  TConfigNodes sources, targets;
  // Both trees must read, or nothing is changed and the result is false.
  if (!GetRecursiveChildNodes(SourcePath, sources, true, true, false) ||
      !GetRecursiveChildNodes(target, targets, true, true, false))
    return false;
  auto active = [&](const TConfigNode& Source) {
    return !CheckActiveState ||
           GetConfigValue(Source.Key, u"Active", Variant::FromBoolean(true), false).ToBoolean();
  };
  // First pass: a target stays only if a source with the same relative key exists and is active;
  // the first such source decides.
  for (const TConfigNode& t : targets) {
    bool keep = false;
    for (const TConfigNode& s : sources) {
      if (s.RelKey == t.RelKey) {
        keep = active(s);
        break;
      }
    }
    if (keep) continue;
    // A node a session holds stays.
    const UnicodeString session = VarToStr(GetConfigValue(t.Key, u"SessionToken", TextValue(u""), false));
    // A target whose SessionToken is blank after trimming is deleted with its whole subtree; one a
    // session holds stays even when its source is gone.
    if (TrimKey(session).empty()) DeleteConfigTree(t.Key);
  }
  // Second pass: each active source is written into the target tree. A SingleInstance stored on
  // the source overrides the parameter.
  for (const TConfigNode& s : sources) {
    if (!active(s)) continue;
    const bool single =
        GetConfigValue(s.Key, u"SingleInstance", Variant::FromBoolean(SingleInstance), false).ToBoolean();
    const UnicodeString node = target + u"/" + s.RelKey;
    SetConfigValue(node, u"Roles", TextValue(VarToStr(GetConfigValue(s.Key, u"Roles", TextValue(u""), false))));
    SetConfigValue(node, u"SingleInstance", Variant::FromBoolean(single));
  }
  return true;
}

// ---- Finding services -------------------------------------------------------------------

UnicodeString TkxConfigManager::GetServiceUrl(TkxEnterpriseService Service, int32_t ClusterNode,
                                              int32_t InstanceId) {
  UnicodeString url;
  if (Service == kxESVC_Enterprise) {
    // The enterprise URL is read from the cluster node itself, defaulting to port 4040 on
    // localhost.
    url = VarToStr(GetConfigValue(TkxVanto::GetZ9ClusterNodePath(ClusterNode), u"InstanceUrl",
                                  TextValue(u"http://" + UnicodeString(kLocalHost) + u":4040"), false));
  } else {
    // Other services are matched by running the service's name through the same file-name rule as
    // ServicePath; the first match decides.
    const UnicodeString file = DaemonFile(TkxTypes::GetEnterpriseServiceStr(Service));
    TConfigNodes services;
    GetChildNodes(kServicesKey, services, true);
    for (const TConfigNode& service : services) {
      if (ServiceFileOf(service) != file) continue;
      url = TkxNet::CheckRootUrlSuffix(VarToStr(
          GetConfigValue(TkxVanto::GetZ9ClusterNodeServicePath(service.Name, ClusterNode, InstanceId),
                         u"InstanceUrl", TextValue(u""), false)));
      break;
    }
  }
  // An empty result falls back to the default URL, using https when the SSL key is Active, but
  // only for services that have a default port.
  if (url.empty() && TkxVanto::GetDefaultServicePort(Service) > 0)
    url = DefaultServiceUrl(Service,
                            GetConfigValue(kSslKey, u"Active", Variant::FromBoolean(false), false).ToBoolean());
  return url;
}

UnicodeString DefaultServiceUrl(TkxEnterpriseService Service, bool Https) {
  const int32_t port = TkxVanto::GetDefaultServicePort(Service);
  if (port <= 0) return {};
  return UnicodeString(Https ? u"https://" : u"http://") + kLocalHost + u":" + Decimal(port) + u"/";
}

UnicodeString TkxConfigManager::GetServiceToken(TkxEnterpriseService Service, int32_t ClusterNode,
                                                int32_t InstanceId) {
  if (Service == kxESVC_Enterprise)
    return VarToStr(
        GetConfigValue(TkxVanto::GetZ9ClusterNodePath(ClusterNode), u"InstanceToken", TextValue(u""), true));
  const UnicodeString file = DaemonFile(TkxTypes::GetEnterpriseServiceStr(Service));
  TConfigNodes services;
  GetChildNodes(kServicesKey, services, true);
  for (const TConfigNode& service : services) {
    if (ServiceFileOf(service) != file) continue;
    return VarToStr(GetConfigValue(TkxVanto::GetZ9ClusterNodeServicePath(service.Name, ClusterNode, InstanceId),
                                   u"InstanceToken", TextValue(u""), false));
  }
  // No service with a matching file gives an empty token.
  return UnicodeString();
}

bool TkxConfigManager::RegisterServiceToChangeEvent(const UnicodeString& ChangeEvent,
                                                    const UnicodeString& InstanceToken) {
  return Guarded(Message, false, [&] {
    // Registration always goes to the enterprise URL of cluster node 0, instance 0.
    const UnicodeString root = GetServiceUrl(kxESVC_Enterprise, 0, 0);
    const AnsiString url = TkxNet::BuildUrl(
        root, u"kxRegisterToChangeEvent", {u"InstanceToken=" + InstanceToken, u"EventFlag=" + ChangeEvent},
        kxENC_Mega);
    int32_t code = 0;
    TkxIndy::HTTPGet(ToUtf16(url), code);
    // Only HTTP status 200 counts as success; run under Guarded with false as its fallback.
    return code == 200;
  });
}
