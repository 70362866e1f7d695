// Checking a message's sender against the contacts registered on a wedding: whether the
// sender is one of them, whether a code must go to the registered address first, and
// whether the wedding holds no usable contact at all. Pure: no database.
#pragma once

#include <string>
#include <string_view>

#include "records/weddings.hpp"

namespace velmora::verification {

struct ContactCheck {
  std::string message;     // the sentence for the customer
  bool matched = false;    // the sender is a registered contact
  bool send_code = false;  // a code must go to the registered e-mail before anything is handed over
  bool missing = false;    // the wedding has no usable contact: the sender cannot be verified

  bool operator==(const ContactCheck&) const = default;
};

// The fewest digits a phone number must have to match another by its ending.
inline constexpr std::size_t kMinPhoneMatchDigits = 10;

// True when the ASCII digits of both texts are equal, or the longer ends with the
// shorter and the shorter holds at least ten digits (05321234567, +90 532 123 45 67 and
// 5321234567 match one another; "+67" matches nothing but 67).
[[nodiscard]] bool contact_matches(std::string_view a, std::string_view b);

[[nodiscard]] ContactCheck check_contact(const records::Wedding& wedding, std::string_view channel,
                                         std::string_view sender);

}  // namespace velmora::verification
