// One-time codes: six decimal digits drawn without bias from getrandom(2), stored only as
// their bcrypt hash with a 300-second expiry, checked against the session's attempt limit
// and block. The clear code is never stored, logged or returned by anything here.
//
// bcrypt takes about a quarter of a second, so issue_otp and check_otp take the DbHandle
// and hash while it is free: issue_otp hashes before it locks; check_otp runs the block,
// attempt and expiry tests under the lock, verifies unlocked, then writes only if the
// session still holds the hash it read (so a code verifies once, and an answer to a code
// replaced meanwhile is wrong and counts nothing).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/db_handle.hpp"

namespace velmora::verification {

inline constexpr std::chrono::seconds kOtpLifetime{300};
inline constexpr std::chrono::seconds kBlockDuration{900};
inline constexpr std::int64_t kMaxWrongAttempts = 3;

// The six-digit text of one 32-bit draw, or nothing when the draw is rejected (from
// 4,294,000,000 up, so that every code is equally likely): 42 gives "000042".
[[nodiscard]] std::optional<std::string> otp_code_from_draw(std::uint32_t draw);

// A fresh code.
[[nodiscard]] Result<std::string> generate_otp_code();

// Hashes `code` (unlocked), then stores the hash with its expiry and moves the session to
// OTP_PENDING. The attempt counter and any block stay. Nothing is written on a failure.
[[nodiscard]] Status issue_otp(db::DbHandle& db, std::string_view session_id, std::string_view code,
                               const Clock& clock = system_clock());
// The two halves of issue_otp: the hash (call it without the lock), and, under the
// caller's lock, the hash stored with its expiry and the session OTP_PENDING.
[[nodiscard]] Result<std::string> hash_otp_code(std::string_view code);
[[nodiscard]] Status store_otp(db::Connection& conn, std::string_view session_id, std::string_view hash,
                               const Clock& clock = system_clock());

// Code e-mails asked for by senders who are not one of the record's contacts: at most
// three per wedding in any hour, so that a crowd naming a wedding cannot flood the
// couple's mailbox (the couple's own requests are never counted nor held back).
inline constexpr std::int64_t kStrangerCodesPerHour = 3;
inline constexpr std::chrono::seconds kStrangerCodeWindow{3600};

// Under the caller's lock: how many such code e-mails went out for the wedding within
// the last hour.
[[nodiscard]] Result<std::int64_t> stranger_codes_in_window(db::Connection& conn, std::string_view wedding_id,
                                                            const Clock& clock = system_clock());
// Under the caller's lock: records one more, and forgets those older than the hour.
[[nodiscard]] Status record_stranger_code(db::Connection& conn, std::string_view wedding_id,
                                          std::string_view session_id, const Clock& clock = system_clock());

// What a code check found, in the order the tests run.
enum class OtpCheck {
  blocked,   // the block holds, or the answer came after three wrong ones (and now blocks)
  no_code,   // no pending code
  expired,   // the code's time is past (nothing counted)
  wrong,     // counted, unless the code was replaced meanwhile
  verified,  // the session is VERIFIED and the code is gone
};

// Fails only when the session does not exist or the database fails.
[[nodiscard]] Result<OtpCheck> check_otp(db::DbHandle& db, std::string_view session_id, std::string_view code,
                                         const Clock& clock = system_clock());

}  // namespace velmora::verification
