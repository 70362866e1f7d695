// bcrypt through libxcrypt: the "$2b$" form at cost 12 with a 16-byte salt from the
// operating system's random source, and a verification that never hands a stored text
// to crypt_rn unless it is a well-formed bcrypt hash (crypt_rn picks its hash method from
// that text). Both take about a quarter of a second: never call them under the lock.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmora::verification {

inline constexpr unsigned kBcryptCost = 12;

// `size` bytes from getrandom(2).
[[nodiscard]] Status secure_random(std::span<std::uint8_t> out);

// The 60-character "$2b$12$..." hash of `secret` with a fresh salt.
[[nodiscard]] Result<std::string> bcrypt_hash(std::string_view secret, unsigned cost = kBcryptCost);

// True for a 60-character "$2a$", "$2b$" or "$2y$" hash with a two-digit cost of 04..31.
[[nodiscard]] bool is_bcrypt_hash(std::string_view stored);

// True when `secret` hashes to `stored` (compared in constant time); false for any text
// that is not a bcrypt hash.
[[nodiscard]] bool bcrypt_verify(std::string_view secret, std::string_view stored);

}  // namespace velmora::verification
