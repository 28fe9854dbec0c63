/*
 * Makes a throwaway certificate authority and three server certificates with OpenSSL, and writes
 * them as PEM files into a temporary directory. The constructor does all the work once, on the
 * first call of instance(): it makes a key, has issue() build and sign a certificate for it, then
 * stores the pair. files() afterwards only picks the paths of one pair. The CA's own key stays in
 * memory and is gone when the constructor ends, so nothing more can be signed by that CA. An
 * OpenSSL failure that is checked ends in fail(), which throws.
 */
#include <velquor/testkit/LoopbackServer.h>
#include <velquor/testkit/TestCertificates.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace velquor::testkit
{

namespace
{

// Binds the OpenSSL free function at compile time. It must return void, which is why BioPtr uses
// BIO_free_all: BIO_free returns an int and would not match.
template <class T, void (*Free)(T*)> struct Deleter
{
    void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using ExtPtr = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

[[noreturn]] void fail(const std::string& what)
{
    char detail[256] = "";
    // Takes the oldest queued error, usually the root cause, then empties the queue so that a
    // later failure does not report leftovers from this one.
    ERR_error_string_n(ERR_get_error(), detail, sizeof detail);
    ERR_clear_error();
    throw std::runtime_error("test certificates: " + what + ": " + detail);
}

KeyPtr makeKey()
{
    KeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        fail("EC key generation");
    return key;
}

// `value` uses the syntax of OpenSSL's configuration files, such as "critical,CA:TRUE".
// X509_add_ext stores a copy, so `ext` is still freed here; -1 appends, which keeps the extensions
// in call order.
void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The context lets values be computed from certificates: "hash" reads the public key of
    // `cert`, "keyid" the subject key identifier of `issuer`. Both must be filled in before the
    // extension is added.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    ExtPtr ext(X509V3_EXT_nconf_nid(nullptr, &ctx, nid, value));
    if (!ext || X509_add_ext(cert, ext.get(), -1) != 1)
        fail(std::string("extension ") + OBJ_nid2sn(nid) + "=" + value);
}

struct Subject
{
    const char* commonName;
    const char* altNames; // nullptr for the CA
};

// Issues a certificate for `key`; with a null issuer it signs itself.
CertPtr issue(const Subject& subject, EVP_PKEY* key, X509* issuerCert, EVP_PKEY* issuerKey)
{
    CertPtr cert(X509_new());
    // The version field counts from zero: 2 means X.509 v3, the version that allows extensions.
    if (!cert || X509_set_version(cert.get(), 2) != 1)
        fail("X509_new");
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7F; // positive
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // A day back covers clocks a little behind the one that made it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -24 * 3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 365L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Velquor tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(subject.commonName), -1, -1, 0);
    // When self-signing, the issuer is the certificate itself. Its subject name must be complete
    // by now, as the next call copies it.
    X509* issuer = issuerCert ? issuerCert : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer));

    addExtension(cert.get(), issuer, NID_subject_key_identifier, "hash");
    // Alternative names also decide the role: with them the certificate is a server leaf that may
    // not sign others, without them a CA.
    if (subject.altNames)
    {
        addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), issuer, NID_subject_alt_name, subject.altNames);
    }
    else
    {
        addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    if (issuerCert)
        addExtension(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
    // Signing comes last because the signature covers all fields and extensions set above; a
    // change after it would make the certificate invalid.
    if (X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256()) == 0)
        fail("X509_sign");
    return cert;
}

BioPtr openFile(const std::string& path)
{
    BioPtr bio(BIO_new_file(path.c_str(), "w"));
    if (!bio)
        fail("cannot write " + path);
    return bio;
}

void writeCertificate(const std::string& path, X509* cert)
{
    BioPtr bio = openFile(path);
    if (PEM_write_bio_X509(bio.get(), cert) != 1)
        fail("PEM_write_bio_X509 " + path);
}

void writeKey(const std::string& path, EVP_PKEY* key)
{
    // The mode takes effect as the file is created, so the private key is at no moment readable by
    // other users.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // BIO_CLOSE hands the descriptor to the BIO. Only when no BIO could be made does it have to be
    // closed by hand.
    BioPtr bio(fd >= 0 ? BIO_new_fd(fd, BIO_CLOSE) : nullptr);
    if (!bio)
    {
        if (fd >= 0)
            close(fd);
        fail("cannot write " + path);
    }
    if (PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
        fail("PEM_write_bio_PrivateKey " + path);
}

CertificateFiles writePair(const TempDir& dir, const std::string& stem, X509* cert, EVP_PKEY* key)
{
    CertificateFiles files{dir.file(stem + ".pem"), dir.file(stem + ".key")};
    writeCertificate(files.certificate, cert);
    writeKey(files.key, key);
    return files;
}

// The site stand-in is reached by the site's own names through the client's
// connect-to map, so the loopback leaf carries them too (and the picture host).
constexpr const char* kLoopbackNames =
    "DNS:localhost,IP:127.0.0.1,IP:::1,DNS:www.instagram.test,DNS:instagram.test,DNS:cdn.instagram.test";

} // namespace

const TestCertificates& TestCertificates::instance()
{
    // Built on first use, with initialization guarded by the language against concurrent callers.
    // If the constructor throws, the next call tries again.
    static const TestCertificates shared;
    return shared;
}

TestCertificates::TestCertificates() : dir_("velquor-certs")
{
    const KeyPtr caKey = makeKey();
    const CertPtr ca = issue({"Velquor Test CA", nullptr}, caKey.get(), nullptr, nullptr);
    caFile_ = dir_.file("ca.pem");
    writeCertificate(caFile_, ca.get());

    const KeyPtr leafKey = makeKey();
    const CertPtr leaf = issue({"localhost", kLoopbackNames}, leafKey.get(), ca.get(), caKey.get());
    leaf_ = writePair(dir_, "leaf", leaf.get(), leafKey.get());

    const KeyPtr wrongKey = makeKey();
    // Signed by the same CA as the good leaf, so the chain verifies and only the host name check
    // can refuse it.
    const CertPtr wrong =
        issue({"wrong-name.invalid", "DNS:wrong-name.invalid"}, wrongKey.get(), ca.get(), caKey.get());
    wrongName_ = writePair(dir_, "wrong-name", wrong.get(), wrongKey.get());

    const KeyPtr selfKey = makeKey();
    // Carries the same names as the good leaf, so a client that trusts only the CA refuses it for
    // its issuer and not for its name.
    const CertPtr self = issue({"localhost", kLoopbackNames}, selfKey.get(), nullptr, nullptr);
    selfSigned_ = writePair(dir_, "self-signed", self.get(), selfKey.get());
}

const CertificateFiles& TestCertificates::files(ServerCertificate which) const
{
    switch (which)
    {
    case ServerCertificate::WrongName:
        return wrongName_;
    case ServerCertificate::SelfSigned:
        return selfSigned_;
    case ServerCertificate::Valid:
        break;
    }
    return leaf_;
}

} // namespace velquor::testkit
