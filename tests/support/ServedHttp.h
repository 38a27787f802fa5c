// tests/support/ServedHttp.h — an HTTP server as the product's services
// make it (by the network settings factory), on 127.0.0.1 at a free port,
// whose OnError texts are kept for the test; and the TLS settings of the
// test certificates. Header-only.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "environment/kxClassFactory.h"
#include "environment/kxNet.h"
#include "platform/http/HttpServer.h"
#include "tests/support/TestCertificates.h"

namespace kx::testing {

// The server side of the test certificates, TLS 1.2 and up.
inline kx::platform::http::TlsSettings TestServerTls() {
  const auto& c = Certificates();
  kx::platform::http::TlsSettings t;
  t.CertFile = c.ServerCert;
  t.KeyFile = c.ServerKey;
  t.SSLVersions = {sslvTLSv1_2};
  return t;
}

class ServedHttp {
 public:
  using HttpServer = kx::platform::http::HttpServer;

  // Serves with OnCommand, once Configure (when given) has set the server
  // up; it may replace OnCommand too.
  explicit ServedHttp(decltype(HttpServer::OnCommand) OnCommand,
                      const std::function<void(HttpServer&)>& Configure = {}) {
    TkxClassFactory factory;
    factory.ServerName = "kx test";
    factory.HttpServerOptions.Bindings = {{"127.0.0.1", Id_IPv4}};
    server_ = factory.CreateHttpServer(0, false);
    server_->OnCommand = std::move(OnCommand);
    server_->OnError = [this](const std::string& Text) {
      std::lock_guard lock(mutex_);
      errors_.push_back(Text);
    };
    if (Configure) Configure(*server_);
    server_->SetActive(true);
  }
  ServedHttp(const ServedHttp&) = delete;
  ServedHttp& operator=(const ServedHttp&) = delete;

  HttpServer& Server() { return *server_; }
  int Port() const { return server_->BoundPort(); }
  std::string Url(const std::string& Path, bool Tls = false) const {
    return (Tls ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(Port()) + Path;
  }
  // What OnError was told so far.
  std::vector<std::string> Errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }
  void Stop() { server_->SetActive(false); }

 private:
  std::unique_ptr<HttpServer> server_;
  std::mutex mutex_;
  std::vector<std::string> errors_;
};

}  // namespace kx::testing
