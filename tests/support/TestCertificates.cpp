/*
 * Builds a throwaway set of test certificates once per process in a fresh temporary folder, by
 * running the openssl command line. It makes a self-signed P-256 CA, then server, other and client
 * certificates signed by it, and an AES-encrypted copy of the client key. Make creates the CA
 * before any Issue call, because each Issue signs with ca.key and CaCert. Certificates hands every
 * caller the same paths.
 */
#include "tests/support/TestCertificates.h"

#include <stdlib.h>

#include <fstream>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "tests/support/Process.h"

namespace kx::testing {

namespace {

// Args is taken by value so that "openssl" can be put in front. A nonzero exit becomes an
// exception carrying the child's output.
void Openssl(std::vector<std::string> Args) {
  Args.insert(Args.begin(), "openssl");
  const BoundedResult r = RunBounded(Args, kChildTimeoutMs);
  if (r.ExitCode != 0) throw std::runtime_error("openssl failed: " + r.Output);
}

// A key and a certificate for Subject, issued by the CA, with the given
// subjectAltName (empty: none).
void Issue(const TestCertificates& c, const std::string& Name, const std::string& Subject,
           const std::string& AltNames, const std::string& Usage) {
  const std::string base = c.Folder + "/" + Name;
  Openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
           base + ".key", "-out", base + ".csr", "-subj", Subject});
  {
    // The scope closes the stream, which flushes the extension file before openssl reads it in the
    // next call.
    std::ofstream ext(base + ".ext");
    ext << "basicConstraints=CA:FALSE\nextendedKeyUsage=" << Usage << "\n";
    if (!AltNames.empty()) ext << "subjectAltName=" << AltNames << "\n";
  }
  Openssl({"x509", "-req", "-in", base + ".csr", "-CA", c.CaCert, "-CAkey", c.Folder + "/ca.key",
           "-CAcreateserial", "-days", "2", "-sha256", "-extfile", base + ".ext", "-out",
           base + ".crt"});
}

TestCertificates Make() {
  TestCertificates c;
  const char* tmp = ::getenv("TMPDIR");
  // An unset or empty TMPDIR falls back to /tmp. mkdtemp rewrites the six X in place, which is why
  // it is given the string's mutable buffer.
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kxcerts.XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  c.Folder = pattern;
  c.CaCert = c.Folder + "/ca.crt";
  Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
           "-keyout", c.Folder + "/ca.key", "-out", c.CaCert, "-days", "2", "-subj",
           "/CN=kx test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
           "keyUsage=critical,keyCertSign,cRLSign"});
  Issue(c, "server", "/CN=127.0.0.1", "IP:127.0.0.1,DNS:localhost", "serverAuth");
  Issue(c, "other", "/CN=other.invalid", "DNS:other.invalid", "serverAuth");
  // With an empty AltNames, the client certificate gets no subjectAltName line.
  Issue(c, "client", "/CN=kx test client", "", "clientAuth");
  c.ServerCert = c.Folder + "/server.crt";
  c.ServerKey = c.Folder + "/server.key";
  c.OtherCert = c.Folder + "/other.crt";
  c.OtherKey = c.Folder + "/other.key";
  c.ClientCert = c.Folder + "/client.crt";
  c.ClientKeyPassword = "s3cret pass";
  c.ClientKey = c.Folder + "/client.enc.key";
  // ClientKey names the encrypted copy; the unencrypted client.key stays in the folder.
  Openssl({"pkey", "-in", c.Folder + "/client.key", "-aes256", "-passout",
           "pass:" + c.ClientKeyPassword, "-out", c.ClientKey});
  return c;
}

}  // namespace

const TestCertificates& Certificates() {
  static std::once_flag once;
  static TestCertificates certificates;
  // std::call_once leaves the flag unset if Make throws, so a later call tries again.
  std::call_once(once, [] { certificates = Make(); });
  return certificates;
}

}  // namespace kx::testing
