// Customer contact adoption: a wedding imported without the customer's contacts carries
// the placeholder address and phone; these operations store what the customer is known
// by, or gives, in their place (or as the secondary contact). They take the caller's
// locked connection.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/clock.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace velmora::wedding {

// A stored value is a placeholder only when it equals the constant byte for byte.
inline constexpr std::string_view PLACEHOLDER_EMAIL = "beklemede@musteri-yok.local";
inline constexpr std::string_view PLACEHOLDER_PHONE = "+900000000000";

inline constexpr std::string_view kInvalidPhoneMessage = "Geçerli bir telefon numarası girin (ör. 05XX XXX XX XX).";

// Replaces a placeholder primary e-mail with the sender (when it holds an "@") and a
// placeholder primary phone with the normalised phone; real contacts are never touched.
[[nodiscard]] Status adopt_placeholder_contacts(db::Connection& conn, std::string_view wedding_id,
                                                std::string_view sender, const std::optional<std::string>& phone,
                                                const Clock& clock = system_clock());

// Stores an e-mail (trimmed, lower-cased) and a phone (normalised) the customer gave:
// into a placeholder primary field, else into a free secondary field when the value is
// new. A phone of fewer than ten digits fails with kInvalidPhoneMessage.
[[nodiscard]] Status apply_customer_contact(db::Connection& conn, std::string_view wedding_id,
                                            const std::optional<std::string>& email,
                                            const std::optional<std::string>& phone,
                                            const Clock& clock = system_clock());

}  // namespace velmora::wedding
