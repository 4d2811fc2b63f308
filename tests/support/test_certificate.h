#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <filesystem>
#include <string>

#include "web/connection_settings.h"

namespace varnelo::test {

// A certificate with its key. The objects live until the process ends;
// servers take them by pointer.
struct TestCertificate {
  X509* certificate = nullptr;
  EVP_PKEY* key = nullptr;
};

// A certificate authority of the tests' own (self-signed, EC keys so it is
// quick), made once per process in memory, and the leaf it signed for
// 127.0.0.1 and localhost that every test server presents. A client trusts the
// servers only when it is given the CA (TestCaFile); the system's store does
// not know it.
const TestCertificate& TestCa();
const TestCertificate& TestServerCertificate();

// The CA certificate as a PEM file under a folder of this process's own in the
// temporary directory, written once and removed when the process ends; for
// libcurl's CA file and --cacert.
const std::filesystem::path& TestCaFile();

// The CA certificate as PEM text.
std::string TestCaPem();

// Direct, trusting the test CA (and only it) for the platform and for an
// https:// proxy: what every test that talks HTTPS to a test server uses.
ConnectionSettings TestCaConnection();

}  // namespace varnelo::test
