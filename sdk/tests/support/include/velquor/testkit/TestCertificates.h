#pragma once
// A certificate authority and server certificates made at test time, so that
// a client can be told to trust exactly this CA and nothing of the system's.

#include <velquor/testkit/TestUtils.h>

#include <string>

namespace velquor::testkit
{

enum class ServerCertificate;

struct CertificateFiles
{
    std::string certificate; // PEM certificate file
    std::string key;         // PEM private key file (unencrypted, mode 0600)
};

class TestCertificates
{
public:
    // The set shared by the whole test program, made on first use (EC P-256
    // keys) in a temp folder that is removed at exit.
    static const TestCertificates& instance();

    // A new set in a folder of its own.
    TestCertificates();
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    // The CA certificate: the one file a client trusts.
    const std::string& caFile() const { return caFile_; }
    // subjectAltName DNS:localhost, IP:127.0.0.1, IP:::1 and the site
    // stand-in's DNS:www.instagram.test, DNS:instagram.test; signed by the CA.
    const CertificateFiles& leaf() const { return leaf_; }
    // subjectAltName DNS:wrong-name.invalid only; signed by the CA.
    const CertificateFiles& wrongName() const { return wrongName_; }
    // Same names as leaf(), but issued by itself.
    const CertificateFiles& selfSigned() const { return selfSigned_; }
    const CertificateFiles& files(ServerCertificate which) const;
    const std::string& folder() const { return dir_.path(); }

private:
    TempDir dir_;
    std::string caFile_;
    CertificateFiles leaf_;
    CertificateFiles wrongName_;
    CertificateFiles selfSigned_;
};

} // namespace velquor::testkit
