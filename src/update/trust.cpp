#include "update/trust.hpp"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "core/version.hpp"
#include "update/updater.hpp"

// Build settings (CMake cache variables VELMORA_UPDATE_SERVICE_URL and
// VELMORA_UPDATE_PUBLIC_KEY), empty unless a release build sets them.
#ifndef VELMORA_UPDATE_SERVICE_URL
#define VELMORA_UPDATE_SERVICE_URL ""
#endif
#ifndef VELMORA_UPDATE_PUBLIC_KEY
#define VELMORA_UPDATE_PUBLIC_KEY ""
#endif

namespace velmora::update {

// The test-hooks program links a strong definition that answers true.
[[gnu::weak]] bool update_test_hooks_built() { return false; }

UpdateTrust update_trust(bool hooks_built, const platform::EnvLookup& env) {
  UpdateTrust trust{VELMORA_UPDATE_SERVICE_URL, VELMORA_UPDATE_PUBLIC_KEY, false};
  if (!hooks_built) return trust;
  if (auto key = env("VELMORA_TEST_UPDATE_KEY"); key && !key->empty()) trust.public_key = *key;
  if (auto url = env("VELMORA_TEST_SERVICE_URL"); url && !url->empty()) trust.service_address = *url;
  trust.loopback_http = true;
  return trust;
}

UpdateTrust program_update_trust() { return update_trust(update_test_hooks_built(), platform::system_env); }

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr);
}

Sha256::~Sha256() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void Sha256::update(std::string_view piece) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), piece.data(), piece.size());
}

std::string Sha256::hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(ctx_), digest.data(), &length);
  std::string out;
  out.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

std::optional<std::string> sha256_file_hex(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  Sha256 sha;
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    sha.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
  ::close(fd);
  return sha.hex();
}

std::string update_signed_text(std::string_view version, std::string_view sha256_hex) {
  return fmt::format("velmora-update\n{}\n{}\n", version, sha256_hex);
}

namespace {

using KeyPtr = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

// Standard Base64 with padding; nothing for any other text.
std::optional<std::string> base64_decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  std::string out(text.size() / 4 * 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t padding = 0;
  if (text.back() == '=') ++padding;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++padding;
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

KeyPtr load_public_key(std::string_view key) {
  KeyPtr none(nullptr, EVP_PKEY_free);
  if (key.starts_with("-----BEGIN")) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(key.data(), static_cast<int>(key.size())),
                                                  BIO_free);
    if (!bio) return none;
    return KeyPtr(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  }
  auto der = base64_decode(key);
  if (!der) return none;
  const auto* p = reinterpret_cast<const unsigned char*>(der->data());
  return KeyPtr(d2i_PUBKEY(nullptr, &p, static_cast<long>(der->size())), EVP_PKEY_free);
}

}  // namespace

bool update_signature_valid(std::string_view public_key, std::string_view version,
                            std::string_view sha256_hex, std::string_view signature_b64) {
  if (public_key.empty() || parse_version(version) <= parse_version(kVersion)) return false;
  const KeyPtr key = load_public_key(public_key);
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) return false;
  const auto signature = base64_decode(signature_b64);
  if (!signature || signature->size() != 64) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  const std::string text = update_signed_text(version, sha256_hex);
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                          signature->size(), reinterpret_cast<const unsigned char*>(text.data()),
                          text.size()) == 1;
}

}  // namespace velmora::update
