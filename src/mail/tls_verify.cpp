/*
 * Verifies a server's certificate chain with OpenSSL and returns a short Turkish reason on
 * failure. verify_server_certificate parses the DER certificates, loads the trusted CAs, sets the
 * purpose and the expected name, and only then runs the check, since those settings decide what it
 * accepts. The OpenSSL objects are held in unique_ptr types, so every early return releases them.
 */
#include "mail/tls_verify.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <memory>

#include "mail/smtp.hpp"

namespace velmora::mail {

namespace {

// Makes an OpenSSL free function usable as a unique_ptr deleter; unique_ptr does not call it for
// null.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using Store = std::unique_ptr<X509_STORE, Deleter<X509_STORE, X509_STORE_free>>;
using StoreContext = std::unique_ptr<X509_STORE_CTX, Deleter<X509_STORE_CTX, X509_STORE_CTX_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// Frees the stack and each certificate in it, so a certificate pushed onto a Chain must have no
// other owner.
void free_chain(STACK_OF(X509) * chain) { sk_X509_pop_free(chain, X509_free); }
using Chain = std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), free_chain>>;

// Null when the bytes do not parse. d2i_X509 moves the pointer it is given, hence the local p.
Certificate read_der(const std::string& der) {
  const auto* p = reinterpret_cast<const unsigned char*>(der.data());
  return Certificate(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
}

// Loads the CAs anew on each call and returns null on failure, which the caller reports as an
// unreadable list.
Store trust_store() {
  Store store(X509_STORE_new());
  if (!store) return store;
  const char* test_ca = std::getenv(std::string(kTestCaFileVariable).c_str());
  const int loaded = test_ca && *test_ca ? X509_STORE_load_file(store.get(), test_ca)
                                         : X509_STORE_set_default_paths(store.get());
  if (loaded != 1) store.reset();
  return store;
}

// Several OpenSSL codes share one sentence: self-signed, unknown issuer and unverifiable leaf all
// mean that no trusted authority vouches for the certificate.
std::string reason(int error, std::string_view host) {
  switch (error) {
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
      return fmt::format("sertifika bu sunucu adına ({}) verilmemiş", host);
    case X509_V_ERR_CERT_HAS_EXPIRED: return "sertifikanın süresi dolmuş";
    case X509_V_ERR_CERT_NOT_YET_VALID: return "sertifika henüz geçerli değil";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return "sertifika güvenilir bir sertifika yetkilisince imzalanmamış";
    case X509_V_ERR_INVALID_PURPOSE: return "sertifika bir sunucu sertifikası değil";
    default: return "sertifika doğrulanamadı";
  }
}

}  // namespace

bool is_ip_literal(std::string_view host) {
  const std::string text(host);
  // 16 bytes hold an IPv6 address, the larger of the two results; only the return value matters.
  unsigned char buffer[16];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

Status verify_server_certificate(const std::vector<std::string>& chain, std::string_view host) {
  if (chain.empty()) return fail("sunucu sertifika göndermedi");
  Certificate leaf = read_der(chain.front());
  Chain intermediates(sk_X509_new_null());
  if (!leaf || !intermediates) return fail("sunucunun sertifikası okunamadı");
  // The remaining certificates only help to build a path; sending one does not make it trusted, as
  // trust comes from the store.
  for (std::size_t i = 1; i < chain.size(); ++i) {
    Certificate next = read_der(chain[i]);
    // The push takes over the pointer without a new reference. `next` lets go only after it
    // succeeded: earlier would leak the certificate on failure, and not at all would free it
    // twice.
    if (!next || !sk_X509_push(intermediates.get(), next.get())) return fail("sunucunun sertifikası okunamadı");
    (void)next.release();
  }
  Store store = trust_store();
  StoreContext ctx(X509_STORE_CTX_new());
  // The context borrows the store, the leaf and the stack. It is declared after them and so
  // destroyed before them; keep that order.
  if (!store || !ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), intermediates.get()) != 1)
    return fail("güvenilir sertifika listesi okunamadı");
  // Belongs to the context and must not be freed here.
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  const std::string name(host);
  // An IP literal is compared with the certificate's IP address entries, any other host with its
  // DNS names, so the wrong call would reject a matching certificate.
  const int named = is_ip_literal(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str())
                                        : X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size());
  if (named != 1) return fail(fmt::format("sertifika bu sunucu adına ({}) verilmemiş", host));
  // Only 1 means verified; 0 is a rejection and a negative value an error, so a plain truth test
  // would accept errors.
  if (X509_verify_cert(ctx.get()) == 1) return {};
  const int error = X509_STORE_CTX_get_error(ctx.get());
  fmt::print(stderr, "TLS sertifikası reddedildi ({}): {}\n", host, X509_verify_cert_error_string(error));
  return fail(reason(error, host));
}

}  // namespace velmora::mail
