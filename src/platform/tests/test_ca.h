#pragma once
// Test fixture helper: a throw-away certificate authority and a server certificate for
// 127.0.0.1 (subjectAltName IP:127.0.0.1), made by the `openssl` command in a temporary
// folder. The app trusts the CA only when a test names it in VRM_TEST_CA_FILE.

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "platform/tests/temp_dir.h"

namespace keslo::testing {

class TestCa {
 public:
  TestCa() {
    const std::string d = dir_.path().string();
    write_file(dir_ / "server.ext", "subjectAltName=IP:127.0.0.1\n");
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2"
        " -subj '/CN=Keslo Test CA' -addext basicConstraints=critical,CA:TRUE"
        " -addext keyUsage=critical,keyCertSign,cRLSign -keyout '" + d + "/ca.key' -out '" + d + "/ca.pem'");
    run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=127.0.0.1'"
        " -keyout '" + d + "/server.key' -out '" + d + "/server.csr'");
    run("openssl x509 -req -days 2 -in '" + d + "/server.csr' -CA '" + d + "/ca.pem' -CAkey '" + d +
        "/ca.key' -CAcreateserial -extfile '" + d + "/server.ext' -out '" + d + "/server.pem'");
  }

  std::filesystem::path ca_file() const { return dir_ / "ca.pem"; }
  std::filesystem::path cert_file() const { return dir_ / "server.pem"; }
  std::filesystem::path key_file() const { return dir_ / "server.key"; }

 private:
  static void run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
  }
  TempDir dir_;
};

}  // namespace keslo::testing
