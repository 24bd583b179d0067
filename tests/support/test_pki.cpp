/*
 * Makes a throwaway certificate authority and a server certificate signed by it, and writes them
 * with the server's key as PEM files. Both certificates start from the same helper, then get their
 * issuer and extensions, and are signed last. The CA's private key is never written, so no further
 * certificate can be issued once make_test_pki returns. A failing step throws through check(),
 * while the smart pointers free the OpenSSL objects.
 */
#include "tests/support/test_pki.hpp"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>

namespace tavlo::test {
namespace fs = std::filesystem;

TempDir::TempDir(std::string_view prefix) {
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    // mkdtemp writes the chosen name over the X's in place, so the pattern must be a writable
    // string and is the real path afterwards.
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form does not throw on a file system error, which matters in a destructor;
    // what cannot be removed stays behind.
    fs::remove_all(path_, ec);
}

std::vector<std::string> default_dns_names() {
    return {"app.tavlo.test", "play.tavlo.test", "*.tavlo.test", "localhost"};
}
std::vector<std::string> default_ip_names() { return {"127.0.0.1", "::1"}; }

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
struct ExtFree {
    void operator()(X509_EXTENSION* e) const { X509_EXTENSION_free(e); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test PKI: ") + what);
}

Pkey new_key() {
    Pkey key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// Builds an extension from OpenSSL's text syntax. The context names issuer and subject because
// "hash" reads the subject's key and "keyid" the issuer's identifier. X509_add_ext stores a copy,
// so the local one is still freed here.
void add_ext(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, ExtFree> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
    check(ext != nullptr, "extension");
    check(X509_add_ext(cert, ext.get(), -1) == 1, "add extension");
}

// Returns a certificate without issuer, extensions or signature; the caller adds them in that
// order.
Cert new_cert(EVP_PKEY* key, const std::string& common_name) {
    Cert cert(X509_new());
    check(cert != nullptr, "certificate");
    // Versions count from zero: 2 means X.509 v3, the version that allows extensions.
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Clears the top bit, so FF becomes 7F and the serial fits in 8 bytes without a leading zero
    // byte in its encoding.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    check(bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get())), "serial");
    BN_free(bn);
    // Starting a day back tolerates clocks that run behind; the end is 30 days from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30 * 24 * 3600);
    check(X509_set_pubkey(cert.get(), key) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Tavlo Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name.c_str()),
                               -1, -1, 0);
    return cert;
}

void write_cert(const fs::path& path, X509* cert) {
    FILE* f = std::fopen(path.c_str(), "w");
    check(f != nullptr, "open certificate file");
    const bool ok = PEM_write_X509(f, cert) == 1;
    // fclose stands first so that the file is closed even after a failed write, and because
    // buffered data may fail only at this point.
    check(std::fclose(f) == 0 && ok, "write certificate");
}

void write_key(const fs::path& path, EVP_PKEY* key) {
    FILE* f = std::fopen(path.c_str(), "w");
    check(f != nullptr, "open key file");
    // No cipher is given, so the key is stored unencrypted and loads without a passphrase.
    const bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    check(std::fclose(f) == 0 && ok, "write key");
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
}

}  // namespace

TestPki make_test_pki(const fs::path& dir, const std::vector<std::string>& dns_names,
                      const std::vector<std::string>& ip_names) {
    fs::create_directories(dir);

    Pkey ca_key = new_key();
    Cert ca = new_cert(ca_key.get(), "Tavlo Test CA");
    check(X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
    // pathlen:0 lets this CA sign end certificates but no further CA below it.
    add_ext(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0");
    add_ext(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_ext(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
    // The signature covers all fields and extensions, so nothing may change after it. X509_sign
    // returns the signature's size, hence the test for above 0 and not for 1.
    check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "sign CA");

    std::string san;
    for (const auto& n : dns_names) san += (san.empty() ? "DNS:" : ",DNS:") + n;
    for (const auto& n : ip_names) san += (san.empty() ? "IP:" : ",IP:") + n;
    // Also protects the front() call below, which needs at least one of the lists to be filled.
    check(!san.empty(), "no names");

    Pkey key = new_key();
    Cert leaf = new_cert(key.get(), dns_names.empty() ? ip_names.front() : dns_names.front());
    check(X509_set_issuer_name(leaf.get(), X509_get_subject_name(ca.get())) == 1, "issuer");
    add_ext(leaf.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_ext(leaf.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
    add_ext(leaf.get(), ca.get(), NID_ext_key_usage, "serverAuth");
    add_ext(leaf.get(), ca.get(), NID_subject_key_identifier, "hash");
    // Copies the CA's subject key identifier, so the CA must already have that extension.
    add_ext(leaf.get(), ca.get(), NID_authority_key_identifier, "keyid:always");
    add_ext(leaf.get(), ca.get(), NID_subject_alt_name, san);
    check(X509_sign(leaf.get(), ca_key.get(), EVP_sha256()) > 0, "sign leaf");

    TestPki pki{dir / "ca.pem", dir / "server.pem", dir / "server-key.pem"};
    write_cert(pki.ca_cert, ca.get());
    write_cert(pki.server_cert, leaf.get());
    write_key(pki.server_key, key.get());
    return pki;
}

void write_ca_bundle(const fs::path& out, const fs::path& ca_cert, const fs::path& system_bundle) {
    std::ofstream o(out, std::ios::binary | std::ios::trunc);
    check(o.good(), "open bundle");
    for (const auto& part : {system_bundle, ca_cert}) {
        std::ifstream in(part, std::ios::binary);
        check(in.good(), "read bundle part");
        // The newline keeps two PEM blocks apart when the first part does not end in one. An empty
        // part inserts nothing, which sets the stream's fail bit and makes the last check throw.
        o << in.rdbuf() << '\n';
    }
    check(o.good(), "write bundle");
}

}  // namespace tavlo::test
