/*
 * Creates and checks bcrypt hashes through crypt_rn and supplies random bytes from the kernel.
 * Hashing draws a salt, turns it into a setting string and runs the secret through it; verifying
 * uses the stored hash itself as the setting and compares the results. Both go through one helper
 * that reports failure as empty text, so callers must check the length before using a result.
 */
#include "verification/bcrypt.hpp"

#include <crypt.h>
#include <openssl/crypto.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace velmora::verification {

namespace {

bool is_bcrypt_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '/';
}

// crypt_rn of `secret` with `setting` (a salt or a stored hash), or empty on failure.
// The phrase must be a C string: a secret holding a NUL byte is refused.
std::string crypt_text(std::string_view secret, const char* setting) {
  // The C interface stops at the first NUL, so a secret such as "abc", NUL, "x" would otherwise
  // hash the same as "abc".
  if (secret.find('\0') != std::string_view::npos) return {};
  const std::string phrase(secret);
  // crypt_data is tens of kilobytes large, so it lives on the heap. The value-initialised form
  // also zeroes it, which crypt_rn expects before first use.
  auto data = std::make_unique<crypt_data>();
  const char* out = crypt_rn(phrase.c_str(), setting, data.get(), sizeof(crypt_data));
  // libxcrypt can signal failure with a text starting with "*", which no valid hash does. The
  // result is copied out before the work area is wiped, because `out` points into it.
  std::string result = out && out[0] != '*' ? std::string(out) : std::string();
  OPENSSL_cleanse(data.get(), sizeof(crypt_data));
  return result;
}

}  // namespace

Status secure_random(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    // getrandom may return fewer bytes than asked or be interrupted, so the loop continues from
    // `done` until the span is full. An empty span succeeds without a call.
    const ssize_t n = getrandom(out.data() + done, out.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      std::fprintf(stderr, "getrandom: %s\n", std::strerror(errno));
      return fail("Güvenli rastgele sayı üretilemedi.");
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::string> bcrypt_hash(std::string_view secret, unsigned cost) {
  std::uint8_t salt[16];
  if (auto ok = secure_random(salt); !ok) return std::unexpected(ok.error());
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (!crypt_gensalt_rn("$2b$", cost, reinterpret_cast<const char*>(salt), sizeof salt, setting,
                        sizeof setting)) {
    std::fprintf(stderr, "crypt_gensalt_rn: %s\n", std::strerror(errno));
    return fail("Doğrulama kodu hazırlanamadı.");
  }
  OPENSSL_cleanse(salt, sizeof salt);
  std::string hash = crypt_text(secret, setting);
  // A full hash is 7 characters of prefix and cost, 22 of salt and 31 of digest, 60 together. The
  // empty text of a failed run, including a secret with a NUL, is caught here too.
  if (hash.size() != 60) {
    std::fprintf(stderr, "crypt_rn: no bcrypt hash\n");
    return fail("Doğrulama kodu hazırlanamadı.");
  }
  return hash;
}

bool is_bcrypt_hash(std::string_view s) {
  // The length is tested first, which makes the fixed positions read below valid.
  if (s.size() != 60 || s[0] != '$' || s[1] != '2' || (s[2] != 'a' && s[2] != 'b' && s[2] != 'y') ||
      s[3] != '$' || s[6] != '$')
    return false;
  if (s[4] < '0' || s[4] > '3' || s[5] < '0' || s[5] > '9') return false;
  // The digit test above lets 00 to 39 through; this narrows it to bcrypt's range, so "12" gives
  // 12 and passes while "03" and "32" fail.
  const int cost = (s[4] - '0') * 10 + (s[5] - '0');
  if (cost < 4 || cost > 31) return false;
  for (char c : s.substr(7))
    if (!is_bcrypt_char(c)) return false;
  return true;
}

bool bcrypt_verify(std::string_view secret, std::string_view stored) {
  if (!is_bcrypt_hash(stored)) return false;
  // A string_view need not end in NUL, so the setting is copied. crypt_rn takes the prefix, cost
  // and salt from it, which makes an equal secret produce an equal hash.
  const std::string setting(stored);
  const std::string computed = crypt_text(secret, setting.c_str());
  // The sizes must agree first, since the comparison reads stored.size() bytes from both; a failed
  // run gives empty text and so false.
  return computed.size() == stored.size() && CRYPTO_memcmp(computed.data(), stored.data(), stored.size()) == 0;
}

}  // namespace velmora::verification
