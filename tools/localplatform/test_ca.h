#pragma once

#include <string>

namespace ruvedtest {

// A throw-away certificate authority and a server certificate it signed for
// "localhost" and 127.0.0.1, made fresh in memory for each test run so no
// private key ever lives in the repository.
class TestCertificateAuthority
{
public:
    TestCertificateAuthority();

    const std::string& ca_pem() const { return ca_pem_; }
    const std::string& server_cert_pem() const { return server_cert_pem_; }
    const std::string& server_key_pem() const { return server_key_pem_; }

private:
    std::string ca_pem_;
    std::string server_cert_pem_;
    std::string server_key_pem_;
};

} // namespace ruvedtest
