// What the updater trusts: the maker's service address and the Ed25519 public key that
// signs the Linux packages, both build settings (empty by default), and the SHA-256 and
// signature checks of a downloaded package.
//
// A package is accepted when `linux_sig` is the Base64 of an Ed25519 signature over
//   "velmora-update\n" + version + "\n" + lower-case hex SHA-256 of the package + "\n"
// (the maker signs with `openssl pkeyutl -sign -rawin`) and the version is newer than ours.
//
// Builds made with VELMORA_TEST_HOOKS admit three environment variables for the tests:
// VELMORA_TEST_UPDATE_KEY (a PEM public key), VELMORA_TEST_SERVICE_URL (the built-in
// address) and plain http on 127.0.0.0/8. Every other build ignores them.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/known_folders.hpp"

namespace velmora::update {

struct UpdateTrust {
  std::string service_address;  // built-in address of the maker's service; may be empty
  std::string public_key;       // PEM, or Base64 of the DER SubjectPublicKeyInfo; may be empty
  bool loopback_http = false;
};

// The trust of a build: `hooks_built` says whether this program was built with the test
// hooks; only then does `env` count.
[[nodiscard]] UpdateTrust update_trust(bool hooks_built, const platform::EnvLookup& env);
// This program's trust (its own build and environment, read at each call).
[[nodiscard]] UpdateTrust program_update_trust();
// True in a program built with VELMORA_TEST_HOOKS.
[[nodiscard]] bool update_test_hooks_built();

// Lower-case hex SHA-256 of the data fed to it.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view piece);
  [[nodiscard]] std::string hex();

 private:
  void* ctx_;
};

// The hex SHA-256 of a whole file, or nothing when it cannot be read.
[[nodiscard]] std::optional<std::string> sha256_file_hex(const std::filesystem::path& path);

// The text a package signature covers.
[[nodiscard]] std::string update_signed_text(std::string_view version, std::string_view sha256_hex);

// True when `signature_b64` is a valid Ed25519 signature of `version` and `sha256_hex`
// under `public_key`, and `version` is newer than ours. Every failure is false.
[[nodiscard]] bool update_signature_valid(std::string_view public_key, std::string_view version,
                                          std::string_view sha256_hex,
                                          std::string_view signature_b64);

}  // namespace velmora::update
