/*
 * Runs a real TLS server on the loopback address with a certificate that no authority vouches for,
 * and checks that get_json gives up before it sends anything. SelfSigned makes the key and
 * certificate, the server's handler counts handshake attempts and requests read, and VORN_API_BASE
 * leads the client to that server.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdlib>

#include "api/client.hpp"
#include "support/raw_server.hpp"

using namespace vorn::api;

namespace {

// A fresh self-signed certificate for 127.0.0.1, made in memory.
struct SelfSigned {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    SelfSigned() {
        // X.509 versions count from zero, so 2 means version 3.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
        // Starting a minute back keeps the certificate valid from the first second, so its dates
        // give no reason to refuse it.
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_NAME* name = X509_get_subject_name(cert);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1,
                                   -1, 0);
        X509_set_issuer_name(cert, name);
        X509_set_pubkey(cert, key);
        // Signing comes last because the signature covers the fields set above.
        X509_sign(cert, key, EVP_sha256());
    }
    ~SelfSigned() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
};

}  // namespace

TEST(Tls, AnUntrustedCertificateFailsTheRequest) {
    SelfSigned cert;
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    ASSERT_EQ(SSL_CTX_use_certificate(ctx, cert.cert), 1);
    ASSERT_EQ(SSL_CTX_use_PrivateKey(ctx, cert.key), 1);
    std::atomic<int> handshakes{0}, requests{0};
    vorn::test::RawServer server([&](vorn::test::Conn& c) {
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, c.fd());
        // Counted before SSL_accept, so a refused handshake counts too.
        ++handshakes;
        if (SSL_accept(ssl) == 1) {
            char buf[1024];
            if (SSL_read(ssl, buf, sizeof buf) > 0) ++requests;
        }
        SSL_free(ssl);
    });
    std::string base = "https://127.0.0.1:" + std::to_string(server.port()) + "/api/v1";
    setenv("VORN_API_BASE", base.c_str(), 1);
    auto r = get_json<std::string>("/health", std::string("tok"),
                                   [](std::string_view t) -> vorn::Result<std::string> { return std::string(t); });
    unsetenv("VORN_API_BASE");
    // The handler uses ctx, so the server stops before ctx is freed.
    server.stop();
    SSL_CTX_free(ctx);
    ASSERT_FALSE(r.ok());
    std::string sentence = api_error_message(r.error());
    EXPECT_EQ(sentence.rfind("Network error: ", 0), 0u) << sentence;
    EXPECT_NE(sentence.find("certificate"), std::string::npos) << sentence;
    EXPECT_EQ(handshakes.load(), 1);
    EXPECT_EQ(requests.load(), 0);  // nothing, the token least of all, crossed the connection
}
