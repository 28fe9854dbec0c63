/*
 * Checks the test certificates in two ways. The first test reads the PEM files with OpenSSL and
 * drives loadCertificate, verifyChain and matchesName from one table, so that chain, names, key
 * and file mode are judged without a connection. The second serves the certificates from a
 * LoopbackServer and expects curl and the kit client to agree on which they accept. Both tests
 * take the CA from the one TestCertificates::instance().
 */
#include <velquor/testkit/TestCertificates.h>

#include "TestClient.h"

#include <velquor/testkit/LoopbackServer.h>

#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <sys/stat.h>

#include <memory>

namespace velquor::testkit
{
namespace
{

struct X509Free
{
    void operator()(X509* p) const { X509_free(p); }
};
struct KeyFree
{
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
using Cert = std::unique_ptr<X509, X509Free>;

Cert loadCertificate(const std::string& path)
{
    // A file that cannot be opened gives a null BIO; that is passed on as an empty Cert, which the
    // caller has to test before use.
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(path.c_str(), "r"), &BIO_free);
    return Cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

std::unique_ptr<EVP_PKEY, KeyFree> loadKey(const std::string& path)
{
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_file(path.c_str(), "r"), &BIO_free);
    return std::unique_ptr<EVP_PKEY, KeyFree>(
        bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

// Verifies the chain against the test CA alone; returns the X509_V_* result.
int verifyChain(X509* leaf)
{
    // The store starts empty and gets caFile() alone, without the system's roots, so X509_V_OK can
    // only come from this CA.
    std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), &X509_STORE_free);
    X509_STORE_load_file(store.get(), TestCertificates::instance().caFile().c_str());
    std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                        &X509_STORE_CTX_free);
    X509_STORE_CTX_init(ctx.get(), store.get(), leaf, nullptr);
    // Must be set before the verification: it makes the check cover use as a TLS server, not the
    // signatures alone.
    X509_VERIFY_PARAM_set_purpose(X509_STORE_CTX_get0_param(ctx.get()), X509_PURPOSE_SSL_SERVER);
    X509_verify_cert(ctx.get());
    // The table needs the exact reason, which the context keeps; X509_verify_cert itself only
    // tells pass from fail.
    return X509_STORE_CTX_get_error(ctx.get());
}

bool matchesName(X509* cert, const std::string& name)
{
    // For a text that is no address, such as "localhost", this gives a value other than 1, and the
    // name goes on to the host check.
    if (X509_check_ip_asc(cert, name.c_str(), 0) == 1)
        return true;
    return X509_check_host(cert, name.c_str(), name.size(), 0, nullptr) == 1;
}

TEST(TestCertificates, VerifyAgainstTheCaAndNameTheRightHosts)
{
    const auto& pki = TestCertificates::instance();
    struct Case
    {
        const char* name;
        const CertificateFiles& files;
        int chain;
        std::vector<std::string> matching;
        std::vector<std::string> notMatching;
    };
    // The last two certificates are each wrong in one respect: one chains to the CA but names no
    // loopback host, the other names them but has no chain. A client's refusal in the next test
    // thus has a single cause.
    const Case cases[] = {
        {"leaf", pki.leaf(), X509_V_OK, {"localhost", "127.0.0.1", "::1"}, {"127.0.0.2", "example.com"}},
        {"wrong name", pki.wrongName(), X509_V_OK, {"wrong-name.invalid"}, {"localhost", "127.0.0.1", "::1"}},
        {"self-signed",
         pki.selfSigned(),
         X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT,
         {"localhost", "127.0.0.1"},
         {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const Cert cert = loadCertificate(c.files.certificate);
        ASSERT_TRUE(cert);
        EXPECT_EQ(c.chain, verifyChain(cert.get())) << X509_verify_cert_error_string(verifyChain(cert.get()));
        EXPECT_EQ(0, X509_check_ca(cert.get())) << "a leaf must not be able to sign";
        for (const auto& name : c.matching)
            EXPECT_TRUE(matchesName(cert.get(), name)) << name;
        for (const auto& name : c.notMatching)
            EXPECT_FALSE(matchesName(cert.get(), name)) << name;

        const auto key = loadKey(c.files.key);
        ASSERT_TRUE(key);
        EXPECT_EQ(1, X509_check_private_key(cert.get(), key.get()));
        struct stat info
        {
        };
        ASSERT_EQ(0, stat(c.files.key.c_str(), &info));
        // The mask drops the file type: a regular file's 0100600 compares as 0600.
        EXPECT_EQ(0600u, info.st_mode & 0777u) << "private keys are readable by their owner only";
    }
    const Cert ca = loadCertificate(pki.caFile());
    ASSERT_TRUE(ca);
    // Other nonzero results stand for weaker signs of a CA, such as an old certificate without
    // extensions, so exactly 1 is asked for.
    EXPECT_EQ(1, X509_check_ca(ca.get()));
}

TEST(TestCertificates, ClientsTrustingOnlyTheCaAcceptOnlyTheValidLeaf)
{
    const std::string ca = TestCertificates::instance().caFile();
    struct Case
    {
        ServerCertificate certificate;
        const char* host;
        int curlExit; // 60: peer certificate cannot be authenticated
    };
    const Case cases[] = {
        {ServerCertificate::Valid, "127.0.0.1", 0},       {ServerCertificate::Valid, "localhost", 0},
        {ServerCertificate::WrongName, "127.0.0.1", 60},  {ServerCertificate::WrongName, "localhost", 60},
        {ServerCertificate::SelfSigned, "127.0.0.1", 60},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.certificate)) + " " + c.host);
        // The certificate is chosen at construction, so each case needs its own server.
        LoopbackServer server(ServerOptions{true, c.certificate});
        server.on("GET", "/", Reply::withBody("trusted"));
        const auto result = kit::curl({"--cacert", ca, server.url(c.host, "/")});
        EXPECT_EQ(c.curlExit, result.exitCode) << result.err;
        // A refused handshake ends before the request is sent, so nothing reaches the output.
        EXPECT_EQ(c.curlExit == 0 ? "trusted" : "", result.out);

        kit::ClientOptions client;
        client.tls = true;
        client.host = c.host;
        const auto reply = kit::exchange(server.port(), kit::getRequest("/"), client);
        EXPECT_EQ(c.curlExit == 0, !reply.error) << reply.error.message();
    }

    // The system's store knows nothing of the test CA.
    LoopbackServer server(ServerOptions{true});
    server.on("GET", "/", Reply::withBody("trusted"));
    EXPECT_EQ(60, kit::curl({server.url("/")}).exitCode);
}

} // namespace
} // namespace velquor::testkit
