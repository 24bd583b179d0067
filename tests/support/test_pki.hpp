#pragma once
// Throw-away directories and a throw-away certificate authority for tests that
// talk TLS to a local fake service.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tavlo::test {

// A fresh directory under the temporary folder, removed with all it holds.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "tavlo-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

struct TestPki {
    std::filesystem::path ca_cert;      // PEM: the test CA, the only anchor a client needs
    std::filesystem::path server_cert;  // PEM: the leaf, signed by the CA
    std::filesystem::path server_key;   // PEM: the leaf's private key
};

// The names the service's hosts go by in tests.
std::vector<std::string> default_dns_names();
std::vector<std::string> default_ip_names();

// Writes a new CA and a server certificate for the given names (in
// subjectAltName) into dir. Throws std::runtime_error on failure.
TestPki make_test_pki(const std::filesystem::path& dir,
                      const std::vector<std::string>& dns_names = default_dns_names(),
                      const std::vector<std::string>& ip_names = default_ip_names());

// Writes the system bundle followed by the test CA to out, for a mount over the
// system bundle inside a private mount namespace. Throws on failure.
void write_ca_bundle(const std::filesystem::path& out, const std::filesystem::path& ca_cert,
                     const std::filesystem::path& system_bundle = "/etc/ssl/certs/ca-certificates.crt");

}  // namespace tavlo::test
