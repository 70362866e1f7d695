// The sender against a wedding's contacts: the phone ending rule (at least ten digits)
// and the eight outcomes of check_contact.
#include "verification/contact.hpp"

#include <gtest/gtest.h>

namespace velmora::verification {
namespace {

// Only digits are compared. "05321234567" matches "+90 532 123 45 67" because 905321234567 ends in
// those eleven digits. An ending needs at least ten digits, so nine fail, while equal digits match
// at any length. A text without digits, such as "yok", matches nothing.
TEST(ContactMatches, EqualDigitsOrATenDigitEnding) {
  struct Case { std::string_view a, b; bool match; };
  const Case cases[] = {
      {"05321234567", "+90 532 123 45 67", true},
      {"5321234567", "+90 (532) 123 45 67", true},
      {"05321234567", "5321234567", true},
      {"+905321234567", "+905321234567", true},
      {"", "+905321234567", false},
      {"yok", "5321234567", false},
      {"5321234568", "+905321234567", false},
      // A short sender id would otherwise match every number ending in its digits.
      {"+67", "+905321234567", false},
      {"4567", "05321234567", false},
      {"321234567", "05321234567", false},  // nine digits
      {"67", "67", true},                    // equal digits still match
  };
  for (const Case& c : cases) {
    EXPECT_EQ(contact_matches(c.a, c.b), c.match) << c.a << " / " << c.b;
    // Either side may be the longer one, so the rule has to hold with the arguments swapped.
    EXPECT_EQ(contact_matches(c.b, c.a), c.match) << c.b << " / " << c.a;
  }
}

// Builds a record with just the contact fields and a fixed id; the second e-mail and phone are
// absent unless given.
records::Wedding wedding(std::string email, std::string phone, std::optional<std::string> email2 = std::nullopt,
                         std::optional<std::string> phone2 = std::nullopt) {
  records::Wedding w;
  w.id = "w1";
  w.email_primary = std::move(email);
  w.phone_primary = std::move(phone);
  w.email_secondary = std::move(email2);
  w.phone_secondary = std::move(phone2);
  return w;
}

// The channel picks the rule: "whatsapp" compares phones, "email" addresses, and another channel
// accepts either. The placeholder e-mail is looked at before that and ends the check on both
// channels tried here; the placeholder phone matters to WhatsApp only.
TEST(CheckContact, EightOutcomes) {
  // Spaces and capitals are put in on purpose: the rows below match only if both sides are
  // normalised first.
  const auto registered = wedding(" Ayse@Example.com ", "0532 123 45 67", std::string("ikinci@example.com"),
                                  std::string("+905551112233"));
  // This address is the placeholder for a missing e-mail. The phone is real, and the first row
  // sends from that very number.
  const auto no_email = wedding("beklemede@musteri-yok.local", "+905321234567");
  // The placeholder for a missing phone, next to a usable e-mail.
  const auto no_phone = wedding("ayse@example.com", "+900000000000");
  struct Case {
    // Points at the records above, which live as long as the table.
    const records::Wedding* w;
    std::string_view channel, sender;
    ContactCheck expected;
  };
  // The flags follow the text by position: the first is true for a match, and the third only in
  // the two results for a missing contact.
  const ContactCheck missing_email{
      "Kaydınızda iletişim bilgisi bulunmuyor. Lütfen fotoğrafçınızla iletişime geçerek e-posta adresinizi "
      "sisteme eklemesini isteyin.",
      false, false, true};
  const ContactCheck missing_phone{
      "Kaydınızda telefon bilgisi bulunmuyor. Lütfen fotoğrafçınızla iletişime geçerek numaranızı sisteme "
      "eklemesini isteyin.",
      false, false, true};
  // The one match whose second flag is false; a matched e-mail has it set, since a code follows
  // there all the same.
  const ContactCheck phone_ok{"Telefon numaranız kayıtlı düğün bilgileriyle eşleşti.", true, false, false};
  const ContactCheck phone_unknown{"Bu numara kayıtlı değil. Kayıtlı telefona doğrulama kodu gönderilecek.", false,
                                   true, false};
  const ContactCheck email_ok{"E-posta adresi doğrulandı. Güvenlik kodu gönderiliyor.", true, true, false};
  const ContactCheck email_unknown{
      "Bu e-posta adresi kayıtlı değil. Kayıtlı e-postanıza doğrulama kodu göndereceğiz.", false, true, false};
  // Used for channels other than the exact words "whatsapp" and "email", so "Email" with a capital
  // lands here too.
  const ContactCheck other_ok{"İletişim bilgileri eşleşti.", true, true, false};
  const ContactCheck other_unknown{"Kayıtlı iletişim bilgileriyle eşleşme bulunamadı.", false, true, false};
  const Case cases[] = {
      {&no_email, "whatsapp", "+905321234567", missing_email},  // even with a matching phone
      {&no_email, "email", "x@example.com", missing_email},
      {&no_phone, "whatsapp", "+905321234567", missing_phone},
      {&no_phone, "email", "ayse@example.com", email_ok},        // the phone placeholder is WhatsApp's only
      {&registered, "whatsapp", "+905321234567", phone_ok},
      {&registered, "whatsapp", "05551112233", phone_ok},        // through phone_secondary alone
      {&registered, "whatsapp", "+905329999999", phone_unknown},
      {&registered, "whatsapp", "+67", phone_unknown},           // a short id is no match
      {&registered, "email", "  AYSE@example.COM", email_ok},    // a code all the same
      {&registered, "email", "ikinci@EXAMPLE.com", email_ok},
      {&registered, "email", "baska@example.com", email_unknown},
      {&registered, "web", "ayse@example.com", other_ok},
      {&registered, "web", "5321234567", other_ok},
      {&registered, "web", "4567", other_unknown},
      {&registered, "Email", "ayse@example.com", other_ok},      // channels compare exactly
  };
  // The whole result is compared, so a changed sentence fails as well as a changed flag.
  for (const Case& c : cases)
    EXPECT_EQ(check_contact(*c.w, c.channel, c.sender), c.expected) << c.channel << " " << c.sender;
}

// Trimmed, the blank sender equals both stored addresses, " " and "", so comparing the texts alone
// would report a match.
TEST(CheckContact, ABlankSenderMatchesNoBlankAddress) {
  const auto blank = wedding(" ", "+905321234567", std::string(""));
  // The web channel also tries the phones; a sender without digits matches none of them.
  EXPECT_FALSE(check_contact(blank, "web", " ").matched);
  EXPECT_FALSE(check_contact(blank, "email", "").matched);
}

}  // namespace
}  // namespace velmora::verification
