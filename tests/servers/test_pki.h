// Certificates for TLS tests, made with the openssl command-line tool in a
// temporary folder when the object is built: a CA, and a server certificate
// signed by it for the DNS name "localhost" and the address 127.0.0.1, and a
// second CA that signed nothing the servers use (for "untrusted" cases).
// Ok() is false when the tool is missing or failed.
#pragma once

#include <string>

#include "tests/support/temp_folder.h"

namespace velkin_test {

class TestPki {
 public:
  TestPki();
  bool Ok() const { return ok_; }
  std::string CaFile() const { return Path("ca.pem"); }
  std::string OtherCaFile() const { return Path("other-ca.pem"); }
  std::string ServerCert() const { return Path("server.pem"); }
  std::string ServerKey() const { return Path("server.key"); }
  std::string Folder() const { return folder_.Path().string(); }

 private:
  std::string Path(const char* name) const { return (folder_.Path() / name).string(); }
  TempFolder folder_;
  bool ok_ = false;
};

}  // namespace velkin_test
