/*
 * Generates short-lived TLS keys and certificates by shelling out to openssl, reducing the outcome
 * to a single flag.
 */
#include "tests/servers/test_pki.h"

#include <cstdlib>
#include <fstream>

namespace velkin_test {

namespace {

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

}  // namespace

TestPki::TestPki() {
  const std::string d = folder_.Path().string();
  {
    // The inner scope closes the file, flushing it to disk before openssl reads it.
    std::ofstream ext(d + "/server.ext");
    ext << "subjectAltName=DNS:localhost,IP:127.0.0.1\n"
           "basicConstraints=CA:FALSE\n"
           "keyUsage=digitalSignature,keyEncipherment\n"
           "extendedKeyUsage=serverAuth\n";
  }
  const std::string q = "cd '" + d + "' && ";
  // Order matters, since signing needs ca.key and server.csr from earlier steps; the first failure
  // skips the rest. With -nodes the keys have no passphrase, so nothing prompts.
  ok_ = Run(q + "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=VelkinTestCA") &&
        Run(q + "openssl req -x509 -newkey rsa:2048 -nodes -keyout other-ca.key -out other-ca.pem -days 2 "
                "-subj /CN=VelkinOtherCA") &&
        Run(q + "openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost") &&
        Run(q + "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem "
                "-days 2 -extfile server.ext");
}

}  // namespace velkin_test
