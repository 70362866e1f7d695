/*
 * Pins the words each workspace kind uses and the customer texts built from them: record labels,
 * package titles, download page lines and e-mails. A kind string selects a vocabulary, and the
 * text functions combine it with a record or a ready label, so a wrong word in a vocabulary shows
 * up in several tests. Two rules run through the cases: unknown kinds are treated as weddings, and
 * a label that is just the kind's noun is left out of the sentence.
 */
#include <gtest/gtest.h>

#include "texts/customer_texts.hpp"
#include "texts/vocabulary.hpp"

namespace velmora::texts {
namespace {

// The date defaults to empty because only the package titles depend on it.
records::Wedding record(std::string venue, std::optional<std::string> bride,
                        std::optional<std::string> groom, std::string date = "") {
  records::Wedding w;
  w.venue = std::move(venue);
  w.bride_name = std::move(bride);
  w.groom_name = std::move(groom);
  w.date = std::move(date);
  return w;
}

// Space around a kind is trimmed, but its case and spelling must match: "Video" and "real estate"
// both end up as wedding.
TEST(Vocabulary, KindsAndTheirWords) {
  EXPECT_EQ(workspace_vocabulary(" video\n").kind, "video");
  for (std::string_view other : {"Video", "VIDEO", "real estate", "", "wedding", "abc"})
    EXPECT_EQ(workspace_vocabulary(other).kind, "wedding") << other;
  const auto& arch = workspace_vocabulary("architecture");
  EXPECT_EQ(arch.venue_label, "Proje / lokasyon");
  EXPECT_EQ(arch.detail_label, "Detay (kat, blok vb.)");
  EXPECT_EQ(report_vocabulary("generic").studio_title, "Velmora İşletmesi");
  EXPECT_EQ(report_vocabulary("video").studio_title, "Velmora Stüdyosu");
  EXPECT_EQ(report_vocabulary("architecture").studio_title, "Velmora Stüdyosu");
  EXPECT_EQ(report_vocabulary("video").business_label, "video prodüksiyon stüdyosu");
  for (std::string_view kind : {"wedding", "photo", "video", "generic", "real_estate", "architecture"}) {
    const auto& r = report_vocabulary(kind);
    EXPECT_EQ(r.item_column_title, r.item_noun) << kind;
  }
  // Lowercasing must follow Turkish rules: the full Unicode mapping would turn "İlan" into an i
  // with a separate combining dot.
  EXPECT_EQ(lower_noun(workspace_vocabulary("real_estate")), "ilan");
  EXPECT_EQ(lower_noun(workspace_vocabulary("photo")), "çekim");
}

TEST(Vocabulary, KeywordTests) {
  // kind_words expects a word of the kind itself, media_words also accepts general talk of files
  // or delivery. In the rows below, a text that passes the first test passes the second as well.
  struct Case { std::string_view text, kind; bool kind_words, media_words; };
  // The same text can count for one kind and not for another, as "3D render teklifi" does. "GELİN"
  // finds nothing because its İ becomes two code points, and these no longer spell the keyword.
  const Case cases[] = {
      {"3D render teklifi", "generic", true, true},
      {"3D render teklifi", "wedding", false, false},
      {"albüm ne zaman teslim", "wedding", false, true},
      {"DÜĞÜN ALBÜMÜ", "wedding", true, true},
      {"GELİN", "wedding", false, false},  // "geli" + U+0307 + "n"
      {"gelinlik", "wedding", true, true},
      {"Satılık daire", "real_estate", true, true},
      {"Satılık daire", "photo", false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mentions_kind_keywords(c.text, c.kind), c.kind_words) << c.text << " " << c.kind;
    EXPECT_EQ(mentions_media_keywords(c.text, c.kind), c.media_words) << c.text << " " << c.kind;
  }
}

// Only the first letter changes, by Turkish rules: i gives İ and ı gives I. A letter can grow, as
// ß becomes SS, so the result may be longer than the input.
TEST(CustomerTexts, CapitalizeFirst) {
  EXPECT_EQ(capitalize_first(""), "");
  EXPECT_EQ(capitalize_first("düğün fotoğrafçısı"), "Düğün fotoğrafçısı");
  EXPECT_EQ(capitalize_first("işletme"), "İşletme");
  EXPECT_EQ(capitalize_first("ılık"), "Ilık");
  EXPECT_EQ(capitalize_first("Proje"), "Proje");
  EXPECT_EQ(capitalize_first("ßx"), "SSx");
}

TEST(CustomerTexts, CoupleLabel) {
  const auto& wedding = workspace_vocabulary("wedding");
  const auto& video = workspace_vocabulary("video");
  // The vocabulary is held by pointer, so the two references above must stay alive while the table
  // is used.
  struct Case { const WorkspaceVocabulary* v; records::Wedding w; std::string label; };
  // A wedding tries the names, then the venue, then the noun. Video joins the customer and the
  // venue with a dash; the second name steps in only when the venue is empty, which is why "Ece"
  // and "Can" give "Ece — Can", but with a venue Can disappears. Blank names and venues count as
  // absent.
  const Case cases[] = {
      {&wedding, record("Salon", "  Elif ", ""), "Elif"},
      {&wedding, record("Salon", "Elif", "Can"), "Elif & Can"},
      {&wedding, record("Salon", std::nullopt, "Can"), "Can"},
      {&wedding, record("Grand Salon", std::nullopt, std::nullopt), "Grand Salon"},
      {&wedding, record("  ", std::nullopt, std::nullopt), "Düğün"},
      {&video, record("", "Ece", "Can"), "Ece — Can"},
      {&video, record("Tanıtım filmi", "Ece", "Can"), "Ece — Tanıtım filmi"},
      {&video, record("Tanıtım filmi", std::nullopt, "Can"), "Tanıtım filmi"},
      {&video, record("", std::nullopt, "Can"), "Can"},
      {&video, record("", std::nullopt, std::nullopt), "Proje"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_couple_label(*c.v, c.w), c.label);
}

TEST(CustomerTexts, SummariesTitlesAndPageLines) {
  const auto& wedding = workspace_vocabulary("wedding");
  const auto& generic = workspace_vocabulary("generic");
  const auto& estate = workspace_vocabulary("real_estate");
  // For generic, a single sort of file gets a short form and two sorts are listed separately.
  // Weddings name both counts even when they are zero.
  EXPECT_EQ(file_count_summary(generic, 12, 0), "12 dosya");
  EXPECT_EQ(file_count_summary(generic, 0, 3), "3 video dosyası");
  EXPECT_EQ(file_count_summary(generic, 0, 0), "0 dosya");
  EXPECT_EQ(file_count_summary(generic, 2, 3), "2 fotoğraf · 3 video");
  EXPECT_EQ(file_count_summary(wedding, 0, 0), "0 fotoğraf · 0 video");

  // The venue "Düğün Salonu" is left out of the title, so only the date remains, and without a
  // date the title is empty. Callers must be ready for that.
  EXPECT_EQ(package_title(wedding, record("Düğün Salonu", std::nullopt, std::nullopt, "2026-06-24")),
            "2026-06-24");
  EXPECT_EQ(package_title(wedding, record("Düğün Salonu", std::nullopt, std::nullopt, "")), "");
  EXPECT_EQ(package_title(wedding, record("Kır Bahçesi", "Elif", "Can", " 2026-06-24 ")),
            "2026-06-24 · Kır Bahçesi");
  EXPECT_EQ(package_title(wedding, record("Kır Bahçesi", "Elif", "Can")), "Kır Bahçesi");

  EXPECT_EQ(download_page_title(wedding), "Düğün Fotoğraflarınız Hazır");
  EXPECT_EQ(download_page_title(estate), "İlan Dosyalarınız Hazır");
  // The label comes from the record and goes into HTML, so it is escaped before the strong tags
  // are put around it; escaping afterwards would destroy the tags.
  EXPECT_EQ(download_page_lead_html(wedding, "<b>", 3, 1),
            "<strong>&lt;b&gt;</strong> düğününüze ait<br/>3 fotoğraf · 1 video hazır.");
  EXPECT_EQ(download_page_lead_html(estate, "A \"B\" & C", 4, 0),
            "<strong>A &quot;B&quot; &amp; C</strong> ilan kaydınıza ait<br/>4 dosya hazır.");
  EXPECT_EQ(download_button_label(wedding), "Fotoğrafları İndir (ZIP)");
  EXPECT_EQ(download_button_label(generic), "Dosyaları İndir (ZIP)");
  EXPECT_EQ(phone_save_note(wedding),
            "Numaranız düğün kaydınıza kaydedilir; ileride WhatsApp ile de ulaşabilirsiniz.");
}

TEST(CustomerTexts, Emails) {
  const auto& wedding = workspace_vocabulary("wedding");
  const auto& estate = workspace_vocabulary("real_estate");
  EXPECT_EQ(delivery_email_subject(wedding, "Elif & Can"), "Elif & Can - Düğün Fotoğraflarınız Hazır");
  EXPECT_EQ(delivery_email_subject(estate, "Ece — Daire 5"), "Ece — Daire 5 - İlan Dosyalarınız Hazır");
  EXPECT_EQ(delivery_email_body(wedding, "Elif & Can", 120, 40, "https://x/indir?t=a", "Foto Ayna"),
            "Merhaba,\n\nElif & Can düğününüze ait fotoğraf ve videolarınız hazır.\n\n120 fotoğraf, 40 "
            "video\n\nİndirme sayfanız (size özel bağlantı):\nhttps://x/indir?t=a\n\nNOT: İngilizce bir "
            "güvenlik ekranı çıkarsa «Visit Site» / «Siteyi ziyaret et» deyin.\n\nİyi günler,\nFoto Ayna");
  // With an empty signature the body still ends in a line break after the closing words.
  const std::string estate_body = delivery_email_body(estate, "Ece", 1, 0, "L", "");
  EXPECT_NE(estate_body.find("Ece ilan kaydınıza ait dosyalarınız hazır."), std::string::npos);
  EXPECT_TRUE(estate_body.ends_with("İyi günler,\n"));

  // The code e-mail names who asked for it, by channel, before the link and the signature.
  const std::string ignore = " İstek size ait değilse kodu kimseyle paylaşmayın ve bu e-postayı dikkate almayın.";
  // Without a link the paragraph about the page drops out, and a blank studio name leaves
  // "Velmora" as the only signature.
  EXPECT_EQ(otp_email_body("123456", std::nullopt, "   ", {"whatsapp", "+905321234567"}),
            "Merhaba,\n\nDosyalarınızı güvenle almak için doğrulama kodunuz:\n\n  123456\n\nKod 5 "
            "dakika geçerlidir.\n\nBu kod, +905321234567 numaralı WhatsApp hesabından yapılan istek üzerine "
            "gönderildi." + ignore + "\n\nVelmora");
  // The sender is described by channel: a WhatsApp account by its number, an e-mail by its
  // address.
  EXPECT_EQ(otp_email_body("123456", std::string("https://x/dogrula?t=1"), "Foto Ayna", {"email", "ali@x.com"}),
            "Merhaba,\n\nDosyalarınızı güvenle almak için doğrulama kodunuz:\n\n  123456\n\nKod 5 "
            "dakika geçerlidir.\n\nBu kod, ali@x.com adresinden yapılan istek üzerine gönderildi." + ignore +
            "\n\nDoğrulama sayfası:\nhttps://x/dogrula?t=1\n\nBu sayfada "
            "e-postanıza gelen 6 haneli kodu ve kayıtlı telefon numaranızı girin.\n\nFoto Ayna\nVelmora");
  // An unknown channel gets a neutral wording. The carriage return and the line feed each become a
  // space, hence the two spaces expected below, so the sender's text cannot start a line of its
  // own in the e-mail.
  const std::string other = otp_email_body("1", std::nullopt, "", {"web", "form\r\nSahte satır"});
  EXPECT_NE(other.find("\n\nBu kod, form  Sahte satır tarafından yapılan istek üzerine gönderildi." + ignore),
            std::string::npos);
}

// A record without names or venue is labelled by the kind's noun; the texts then leave
// the label out rather than say «Düğün düğününüze» or «Proje proje kaydınıza».
TEST(CustomerTexts, AnUnnamedRecordIsNotNamedTwice) {
  struct Case {
    std::string_view kind, subject, opening, lead;
  } cases[] = {
      {"wedding", "Düğün Fotoğraflarınız Hazır", "Düğününüze ait fotoğraf ve videolarınız hazır.",
       "Düğününüze ait<br/>1 fotoğraf · 2 video hazır."},
      {"photo", "Çekim Dosyalarınız Hazır", "Çekim kaydınıza ait dosyalarınız hazır.",
       "Çekim kaydınıza ait<br/>1 fotoğraf · 2 video hazır."},
      {"real_estate", "İlan Dosyalarınız Hazır", "İlan kaydınıza ait dosyalarınız hazır.",
       "İlan kaydınıza ait<br/>1 fotoğraf · 2 video hazır."},
      {"architecture", "Proje Dosyalarınız Hazır", "Proje kaydınıza ait dosyalarınız hazır.",
       "Proje kaydınıza ait<br/>1 fotoğraf · 2 video hazır."},
  };
  for (const Case& c : cases) {
    const auto& v = workspace_vocabulary(c.kind);
    // The label is made by the real function, so the test covers the whole path: the empty record
    // yields the noun, and the texts must recognize it and leave it out.
    const std::string label = format_couple_label(v, record("", std::nullopt, std::nullopt));
    // With the label gone, its separator " - " must go as well.
    EXPECT_EQ(delivery_email_subject(v, label), c.subject) << c.kind;
    EXPECT_EQ(delivery_email_body(v, label, 1, 2, "L", "N"),
              "Merhaba,\n\n" + std::string(c.opening) +
                  "\n\n1 fotoğraf, 2 video\n\nİndirme sayfanız (size özel bağlantı):\nL\n\nNOT: İngilizce bir "
                  "güvenlik ekranı çıkarsa «Visit Site» / «Siteyi ziyaret et» deyin.\n\nİyi günler,\nN")
        << c.kind;
    EXPECT_EQ(download_page_lead_html(v, label, 1, 2), c.lead) << c.kind;
  }
  // The import's placeholder venue «Düğün», in whatever case, counts as the noun too.
  EXPECT_TRUE(label_is_noun(workspace_vocabulary("wedding"), " DÜĞÜN "));
  EXPECT_FALSE(label_is_noun(workspace_vocabulary("wedding"), "Düğün Salonu"));
}

}  // namespace
}  // namespace velmora::texts
