#include "tests/support/test_certificate.h"

#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>

namespace varnelo::test {
namespace {

// The context names the issuer and the subject, and the keyid and hash values are read from them.
// The extension is appended to the certificate, then the local copy is freed.
void AddExtension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) throw std::runtime_error("cannot make a certificate extension");
  X509_add_ext(certificate, extension, -1);
  X509_EXTENSION_free(extension);
}

// A certificate for subject's key named commonName, signed by issuer (itself
// when issuer is null).
X509* MakeCertificate(EVP_PKEY* key, const char* commonName, long serial, X509* issuer,
                      EVP_PKEY* issuerKey) {
  X509* certificate = X509_new();
  // The version field counts from zero, so 2 means X.509 v3, the version that carries extensions.
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial);
  // Validity starts an hour back, so a clock slightly behind still finds the certificate valid.
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600L * 24 * 365);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
  // With a null issuer the certificate names itself as issuer and signs itself. The CA caller
  // passes its own key as issuerKey.
  X509_set_issuer_name(certificate, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer != nullptr ? issuer : certificate;
  // keyid:always in the leaf's authority key identifier reads the subject key identifier, which
  // the CA gets here.
  if (issuer == nullptr) {
    AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(certificate, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(certificate, signer, NID_subject_key_identifier, "hash");
  } else {
    AddExtension(certificate, signer, NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(certificate, signer, NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    AddExtension(certificate, signer, NID_ext_key_usage, "serverAuth");
    AddExtension(certificate, signer, NID_authority_key_identifier, "keyid:always");
  }
  // X509_sign returns 0 on failure.
  if (X509_sign(certificate, issuerKey, EVP_sha256()) == 0) {
    throw std::runtime_error("cannot sign a test certificate");
  }
  return certificate;
}

EVP_PKEY* MakeKey() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr) throw std::runtime_error("cannot make a test key");
  return key;
}

}  // namespace

const TestCertificate& TestCa() {
  static const TestCertificate ca = [] {
    TestCertificate made;
    made.key = MakeKey();
    made.certificate = MakeCertificate(made.key, "Varnelo test CA", 1, nullptr, made.key);
    return made;
  }();
  return ca;
}

const TestCertificate& TestServerCertificate() {
  static const TestCertificate leaf = [] {
    const TestCertificate& ca = TestCa();
    TestCertificate made;
    made.key = MakeKey();
    // Serial 2 keeps the leaf's serial distinct from the CA's serial 1 under the same issuer.
    made.certificate = MakeCertificate(made.key, "127.0.0.1", 2, ca.certificate, ca.key);
    return made;
  }();
  return leaf;
}

std::string TestCaPem() {
  BIO* memory = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(memory, TestCa().certificate);
  char* data = nullptr;
  // The pointer refers to the BIO's own buffer, which is not NUL-terminated. It is copied by size
  // before BIO_free.
  const long size = BIO_get_mem_data(memory, &data);
  std::string pem(data, static_cast<size_t>(size));
  BIO_free(memory);
  return pem;
}

// A folder removed with everything in it when the process ends normally.
struct TemporaryFolder {
  std::filesystem::path path;
  ~TemporaryFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

const std::filesystem::path& TestCaFile() {
  static const std::filesystem::path file = [] {
    // The static folder is destroyed at normal exit and takes the PEM file with it. The process id
    // in its name keeps parallel test processes apart.
    static const TemporaryFolder folder{std::filesystem::temp_directory_path() /
                                        ("varnelo-test-ca-" + std::to_string(::getpid()))};
    std::filesystem::create_directories(folder.path);
    std::filesystem::path path = folder.path / "test-ca.pem";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << TestCaPem();
    if (!out.flush()) throw std::runtime_error("cannot write the test CA file");
    return path;
  }();
  return file;
}

ConnectionSettings TestCaConnection() {
  ConnectionSettings connection;
  connection.platformTls.caFile = TestCaFile().string();
  connection.proxyTls.caFile = TestCaFile().string();
  return connection;
}

}  // namespace varnelo::test
