/*
 * Decides whether the sender of a message is a registered contact of a wedding and what must
 * happen next. Placeholder contacts end the check early; otherwise the sender is compared both as
 * an e-mail address and as a phone number, and the channel picks which comparison counts. The
 * outcome carries the customer's sentence and the flags together.
 */
#include "verification/contact.hpp"

#include "core/utf8.hpp"
#include "text/phone.hpp"
#include "text/unicode.hpp"
#include "wedding/contacts.hpp"

namespace velmora::verification {

namespace {

std::string ascii_digits(std::string_view s) {
  std::string out;
  for (char c : s)
    if (c >= '0' && c <= '9') out += c;
  return out;
}

// Both sides of an address comparison pass through here, so differences in case or surrounding
// white space do not matter. Broken UTF-8 is repaired first, because the later steps work on text.
std::string folded_address(std::string_view s) { return text::to_lower(trim_white_space(repair_utf8(s))); }

// The flags are given by position, so their order here must follow the fields of ContactCheck.
ContactCheck outcome(std::string_view message, bool matched, bool send_code, bool missing) {
  return ContactCheck{std::string(message), matched, send_code, missing};
}

}  // namespace

bool contact_matches(std::string_view a, std::string_view b) {
  const std::string da = ascii_digits(a), db = ascii_digits(b);
  // Text without digits matches nothing, not even other text without digits; otherwise two empty
  // phone fields would count as the same number.
  if (da.empty() || db.empty()) return false;
  if (da == db) return true;
  const std::string& shorter = da.size() < db.size() ? da : db;
  const std::string& longer = da.size() < db.size() ? db : da;
  // Lets a number match with or without its country code: 905321234567 ends with the 11 digits of
  // 05321234567. Different numbers of equal length fail, since neither can be the ending of the
  // other.
  return shorter.size() >= kMinPhoneMatchDigits && longer.ends_with(shorter);
}

ContactCheck check_contact(const records::Wedding& w, std::string_view channel, std::string_view sender) {
  // Comes first and for each channel: codes go to the registered e-mail, so without one the sender
  // cannot be verified, even when a phone number is registered.
  if (w.email_primary == wedding::PLACEHOLDER_EMAIL)
    return outcome("Kaydınızda iletişim bilgisi bulunmuyor. Lütfen fotoğrafçınızla iletişime geçerek e-posta "
                   "adresinizi sisteme eklemesini isteyin.",
                   false, false, true);
  if (channel == "whatsapp" && w.phone_primary == wedding::PLACEHOLDER_PHONE)
    return outcome("Kaydınızda telefon bilgisi bulunmuyor. Lütfen fotoğrafçınızla iletişime geçerek numaranızı "
                   "sisteme eklemesini isteyin.",
                   false, false, true);

  const std::string address = folded_address(sender);
  // A blank sender is excluded, so it cannot match an empty registered address. The secondary
  // address counts as much as the primary one.
  const bool email_match = !address.empty() && (address == folded_address(w.email_primary) ||
                           (w.email_secondary && address == folded_address(*w.email_secondary)));
  const std::string phone = text::normalize_phone(sender);
  const bool phone_match = contact_matches(phone, text::normalize_phone(w.phone_primary)) ||
                           (w.phone_secondary && contact_matches(phone, text::normalize_phone(*w.phone_secondary)));

  // A matching number is accepted here without a code. On the e-mail channel and the others a code
  // is sent even after a match, so `matched` alone does not mean the sender is done.
  if (channel == "whatsapp")
    return phone_match ? outcome("Telefon numaranız kayıtlı düğün bilgileriyle eşleşti.", true, false, false)
                       : outcome("Bu numara kayıtlı değil. Kayıtlı telefona doğrulama kodu gönderilecek.", false,
                                 true, false);
  if (channel == "email")
    return email_match ? outcome("E-posta adresi doğrulandı. Güvenlik kodu gönderiliyor.", true, true, false)
                       : outcome("Bu e-posta adresi kayıtlı değil. Kayıtlı e-postanıza doğrulama kodu göndereceğiz.",
                                 false, true, false);
  // For any other channel the kind of contact is unknown, so either comparison is enough.
  return email_match || phone_match ? outcome("İletişim bilgileri eşleşti.", true, true, false)
                                    : outcome("Kayıtlı iletişim bilgileriyle eşleşme bulunamadı.", false, true, false);
}

}  // namespace velmora::verification
