// The verification page of the download server: the signed link to it for a session (or
// the notice that it cannot be reached now), and the form's work: check the code and the
// phone, store the phone on the wedding, hand the delivery over and answer the download
// page's data, or one sentence to show above the form again.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "core/clock.hpp"
#include "core/result.hpp"
#include "delivery/download_server.hpp"
#include "records/app_settings.hpp"

namespace velmora::verification {

inline constexpr std::string_view kCodeFormat = "Lütfen 6 haneli doğrulama kodunu girin.";
inline constexpr std::string_view kPhoneNeeded = "Telefon numaranızı girin.";
inline constexpr std::string_view kSessionUnknown = "Oturum bulunamadı.";
inline constexpr std::string_view kCodeRejected = "Kod hatalı veya süresi dolmuş. E-postanızdaki kodu kontrol edin.";

// The link (Ok) or the notice (the error's message). Network: call it without the lock.
[[nodiscard]] Result<std::string> verification_page_link(const AppState& state, const records::AppSettings& settings,
                                                         std::string_view session_id,
                                                         const Clock& clock = system_clock());

// True when the text is exactly six ASCII digits.
[[nodiscard]] bool is_six_digits(std::string_view text);

// Call without the database lock held; takes the sender's lock for the whole form.
[[nodiscard]] delivery::WebVerificationOutcome complete_web_verification(const AppState& state,
                                                                         std::string_view session_id,
                                                                         std::string_view code,
                                                                         const std::optional<std::string>& phone,
                                                                         const Clock& clock = system_clock());

}  // namespace velmora::verification
