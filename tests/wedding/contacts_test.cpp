#include <gtest/gtest.h>

#include "wedding/contacts.hpp"
#include "wedding/fixture.hpp"

namespace velmora::wedding {
namespace {

using std::nullopt;
using std::optional;
using std::string;

struct Contacts {
  string email_primary, phone_primary;
  optional<string> email_secondary, phone_secondary;
  bool operator==(const Contacts&) const = default;
};

void PrintTo(const Contacts& c, std::ostream* os) {
  *os << "{" << c.email_primary << ", " << c.phone_primary << ", " << c.email_secondary.value_or("-") << ", "
      << c.phone_secondary.value_or("-") << "}";
}

class ContactAdoption : public testing::Register {
 protected:
  Wedding make(const Contacts& c) {
    CreateWeddingInput in = input("2026-06-24", "Grand Hotel");
    in.email_primary = c.email_primary;
    in.phone_primary = c.phone_primary;
    in.email_secondary = c.email_secondary;
    Wedding w = create(in);
    // The secondary phone goes in as given (the repository would normalise it).
    sql("UPDATE weddings SET phone_secondary = ?2 WHERE id = ?1", w.id, c.phone_secondary);
    return w;
  }
  Contacts stored(const string& id) {
    auto w = fetch_wedding(conn, id);
    EXPECT_TRUE(w);
    return {w->email_primary, w->phone_primary, w->email_secondary, w->phone_secondary};
  }
};

const string kPlaceholderEmail(PLACEHOLDER_EMAIL);
const string kPlaceholderPhone(PLACEHOLDER_PHONE);

TEST_F(ContactAdoption, AdoptReplacesOnlyPlaceholders) {
  struct Case {
    const char* what;
    Contacts before;
    string sender;
    optional<string> phone;
    Contacts after;
  } cases[] = {
      {"e-mail sender kept as written", {kPlaceholderEmail, kPlaceholderPhone}, "Ayse.Kaya@Example.com", nullopt,
       {"Ayse.Kaya@Example.com", kPlaceholderPhone}},
      {"sender without an at sign", {kPlaceholderEmail, kPlaceholderPhone}, "05321112233", nullopt,
       {kPlaceholderEmail, kPlaceholderPhone}},
      {"WhatsApp sender", {kPlaceholderEmail, kPlaceholderPhone}, "05321112233", "05321112233",
       {kPlaceholderEmail, "+905321112233"}},
      {"both placeholders", {kPlaceholderEmail, kPlaceholderPhone}, "a@b.co", "0532 111 22 33",
       {"a@b.co", "+905321112233"}},
      {"real contacts stay", {"real@x.com", "+905329998877"}, "a@b.co", "05321112233",
       {"real@x.com", "+905329998877"}},
      {"a placeholder with a trailing blank is no placeholder", {kPlaceholderEmail, kPlaceholderPhone + " "},
       "x", "05321112233", {kPlaceholderEmail, kPlaceholderPhone + " "}},
      {"an empty phone", {kPlaceholderEmail, kPlaceholderPhone}, "x", "", {kPlaceholderEmail, kPlaceholderPhone}},
  };
  for (const auto& c : cases) {
    const Wedding w = make(c.before);
    // The repository normalises the primary phone it stores; put the raw value back.
    sql("UPDATE weddings SET phone_primary = ?2 WHERE id = ?1", w.id, c.before.phone_primary);
    ASSERT_TRUE(adopt_placeholder_contacts(conn, w.id, c.sender, c.phone, clock)) << c.what;
    EXPECT_EQ(stored(w.id), c.after) << c.what;
  }
  auto unknown = adopt_placeholder_contacts(conn, "no-such-id", "a@b.co", nullopt, clock);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Query returned no rows");
}

TEST_F(ContactAdoption, ApplyFillsPlaceholdersOrFreeSecondaries) {
  struct Case {
    const char* what;
    Contacts before;
    optional<string> email, phone;
    Contacts after;
    optional<string> error;
  } cases[] = {
      {"placeholder e-mail", {kPlaceholderEmail, "+905329998877"}, "  Ayse@Example.COM ", nullopt,
       {"ayse@example.com", "+905329998877"}, nullopt},
      {"same address in other case and blanks", {"ayse@example.com", "+905329998877"}, " AYSE@example.com", nullopt,
       {"ayse@example.com", "+905329998877"}, nullopt},
      {"new address, empty secondary", {"ayse@example.com", "+905329998877", "  "}, "Mehmet@Example.com", nullopt,
       {"ayse@example.com", "+905329998877", "mehmet@example.com"}, nullopt},
      {"new address, secondary taken", {"ayse@example.com", "+905329998877", "x@y.z"}, "mehmet@example.com", nullopt,
       {"ayse@example.com", "+905329998877", "x@y.z"}, nullopt},
      {"not an address", {kPlaceholderEmail, "+905329998877"}, "ayse", nullopt, {kPlaceholderEmail, "+905329998877"},
       nullopt},
      {"nine digits fail, the e-mail stays", {kPlaceholderEmail, "+905329998877"}, "a@b.co", "0532 111 22",
       {"a@b.co", "+905329998877"}, "Geçerli bir telefon numarası girin (ör. 05XX XXX XX XX)."},
      {"same phone", {"a@b.co", "+905321112233"}, nullopt, "0532 111 22 33", {"a@b.co", "+905321112233"}, nullopt},
      {"placeholder phone", {"a@b.co", kPlaceholderPhone}, nullopt, "0532 111 22 33", {"a@b.co", "+905321112233"},
       nullopt},
      {"placeholder secondary phone", {"a@b.co", "+905329998877", nullopt, kPlaceholderPhone}, nullopt,
       "0532 111 22 33", {"a@b.co", "+905329998877", nullopt, "+905321112233"}, nullopt},
      {"secondary phone taken", {"a@b.co", "+905329998877", nullopt, "+905551112233"}, nullopt, "0532 111 22 33",
       {"a@b.co", "+905329998877", nullopt, "+905551112233"}, nullopt},
      {"a blank phone is skipped", {"a@b.co", kPlaceholderPhone}, nullopt, "  ", {"a@b.co", kPlaceholderPhone},
       nullopt},
      {"nothing given", {"a@b.co", "+905329998877"}, nullopt, nullopt, {"a@b.co", "+905329998877"}, nullopt},
  };
  for (const auto& c : cases) {
    const Wedding w = make(c.before);
    auto applied = apply_customer_contact(conn, w.id, c.email, c.phone, clock);
    if (c.error) {
      ASSERT_FALSE(applied) << c.what;
      EXPECT_EQ(applied.error().message, *c.error) << c.what;
    } else {
      ASSERT_TRUE(applied) << c.what << ": " << applied.error().message;
    }
    EXPECT_EQ(stored(w.id), c.after) << c.what;
  }
  auto unknown = apply_customer_contact(conn, "no-such-id", nullopt, nullopt, clock);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().message, "Query returned no rows");
}

TEST_F(ContactAdoption, PlaceholderEmailIsOneFixedLocalAddress) {
  EXPECT_EQ(PLACEHOLDER_EMAIL, "beklemede@musteri-yok.local");
  EXPECT_EQ(PLACEHOLDER_EMAIL.size(), 27u);
}

}  // namespace
}  // namespace velmora::wedding
