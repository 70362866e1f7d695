// The chat replies of a conversation, for all six workspace kinds, with the documented
// examples.
#include "texts/reply_texts.hpp"

#include <gtest/gtest.h>

#include "texts/customer_texts.hpp"

namespace velmora::texts {
namespace {

TEST(ReplyTexts, EveryKind) {
  struct Case {
    std::string_view kind, not_found, business, noun, date_hint, venue_hint, names_hint;
  };
  const Case cases[] = {
      {"wedding",
       "Merhaba! Düğün kaydınızı bulamadım. Lütfen düğün tarihini ve mekan bilgisini birlikte yazar mısınız?\n\n"
       "Örnek: \"24 haziran 2026 Grand Hotel\"",
       "Düğün fotoğrafçısınızın", "düğün", "Düğün tarihiniz (gün, ay, yıl)", "Düğün mekanı adı",
       "Gelin adı ve Damat adı adı soyadı"},
      {"photo",
       "Merhaba! Çekim kaydınızı bulamadım. Lütfen çekim tarihini ve çekim / lokasyon bilgisini birlikte yazar "
       "mısınız?\n\nÖrnek: \"15 Mart 2026 Stüdyo Çekimi Nazlı Koçer\"",
       "Fotoğraf stüdyosunızın", "çekim", "Çekim tarihi (gün, ay, yıl)", "Çekim / lokasyon", "Müşteri adı"},
      {"video",
       "Merhaba! Proje kaydınızı bulamadım. Lütfen proje tarihini ve proje adı bilgisini birlikte yazar mısınız?"
       "\n\nÖrnek: \"1 Mayıs 2026 Kurumsal Tanıtım ABC Ltd.\"",
       "Video prodüksiyon stüdyosunızın", "proje", "Proje tarihi (gün, ay, yıl)", "Proje adı", "Müşteri adı"},
      {"generic",
       "Merhaba! Proje kaydınızı bulamadım. Lütfen proje tarihini ve proje / lokasyon bilgisini birlikte yazar "
       "mısınız?\n\nÖrnek: \"1 Mayıs 2026 Proje Adı Müşteri Adı\"",
       "İşletmenızın", "proje", "Proje tarihi (gün, ay, yıl)", "Proje / lokasyon", "Müşteri adı"},
      {"real_estate",
       "Merhaba! İlan kaydınızı bulamadım. Lütfen ilan tarihini ve adres / ilan bilgisini birlikte yazar mısınız?"
       "\n\nÖrnek: \"10 Haziran 2026 Bağdat Caddesi No:12 Daire 5\"",
       "Emlak medya işletmesinızın", "ilan", "İlan tarihi (gün, ay, yıl)", "Adres / ilan", "Müşteri adı"},
      {"architecture",
       "Merhaba! Proje kaydınızı bulamadım. Lütfen proje tarihini ve proje / lokasyon bilgisini birlikte yazar "
       "mısınız?\n\nÖrnek: \"1 Mayıs 2026 Akasya Market\"",
       "Mimari görselleştirme stüdyosunızın", "proje", "Proje tarihi (gün, ay, yıl)", "Proje / lokasyon",
       "Müşteri adı"},
  };
  for (const Case& c : cases) {
    const WorkspaceVocabulary& v = workspace_vocabulary(c.kind);
    const bool wedding = c.kind == "wedding";
    const std::string noun(c.noun);
    const std::string capital = capitalize_first(noun);
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(record_not_found_text(v), c.not_found);
    EXPECT_EQ(no_records_text(v), "Merhaba! Henüz sistemde kayıtlı " + noun + " bulunmuyor. " +
                                      std::string(c.business) + " arşiv klasörünü sisteme bağlaması gerekiyor.");
    EXPECT_EQ(nothing_found_text(v), "Sistemde size ait " + noun + " bulunamadı.");
    EXPECT_EQ(ask_date_text(v), "Sistemde size ait " + noun + " bulunamadı. Lütfen önce " + noun + " tarihinizi yazın.");
    EXPECT_EQ(field_missing_text(v), capital + " bilgisi bulunamadı.");
    EXPECT_EQ(date_field_hint(v), c.date_hint);
    EXPECT_EQ(venue_field_hint(v), c.venue_hint);
    EXPECT_EQ(names_field_hint(v), c.names_hint);
    EXPECT_EQ(no_files_after_verification_text(v),
              wedding ? "Doğrulama başarılı! Ancak düğün klasöründe henüz fotoğraf/video bulunamadı.\n\nDiskler "
                        "sayfasından klasörü tarayıp klasöre dosya ekledikten sonra tekrar deneyin."
                      : "Doğrulama başarılı! Ancak " + noun + " klasöründe henüz dosya bulunamadı.\n\nDiskler "
                        "sayfasından klasörü tarayıp dosya ekledikten sonra tekrar deneyin.");
    EXPECT_EQ(no_valid_email_text(v, "  "),
              "Kaydınızda geçerli bir e-posta tanımlı değil. Lütfen " + std::string(v.report.business_label) +
                  " ile iletişime geçerek e-posta adresinizin sisteme işlenmesini isteyin.");
  }
}

records::Wedding record(std::string venue, std::optional<std::string> primary, std::optional<std::string> secondary) {
  records::Wedding w;
  w.venue = std::move(venue);
  w.bride_name = std::move(primary);
  w.groom_name = std::move(secondary);
  return w;
}

TEST(ReplyTexts, GreetingsAndHandOver) {
  const auto couple = record("Grand Hotel", std::string("Elif"), std::string("Can"));
  const auto listing = record("Bağdat Cad.", std::string("Ece"), std::nullopt);
  EXPECT_EQ(record_found_greeting(workspace_vocabulary("wedding"), couple, "elif@x.com"),
            "Merhaba! Elif & Can düğününüzü buldum.\n\nGüvenlik için elif@x.com adresine doğrulama kodu gönderildi.");
  EXPECT_EQ(record_found_greeting(workspace_vocabulary("real_estate"), listing, "ece@x.com"),
            "Merhaba! Ece — Bağdat Cad. ilan kaydınızı buldum.\n\nGüvenlik için ece@x.com adresine doğrulama kodu "
            "gönderildi.");
  EXPECT_EQ(verified_delivery_reply(workspace_vocabulary("wedding"), couple, 120, 4, "https://z", "https://g"),
            "Doğrulama tamamlandı!\n\nElif & Can düğününüze ait 120 fotoğraf ve 4 video hazır.\n\nTüm dosyalar "
            "(ZIP):\nhttps://z\n\nGaleri (önizleme + seçerek indir):\nhttps://g");
  EXPECT_EQ(verified_delivery_reply(workspace_vocabulary("video"), listing, 0, 3, "Z", "G"),
            "Doğrulama tamamlandı!\n\nEce — Bağdat Cad. kaydınıza ait 0 fotoğraf ve 3 video hazır.\n\nTüm dosyalar "
            "(ZIP):\nZ\n\nGaleri (önizleme + seçerek indir):\nG");
  EXPECT_EQ(no_valid_email_text(workspace_vocabulary("wedding"), " Foto Ayna "),
            "Kaydınızda geçerli bir e-posta tanımlı değil. Lütfen Foto Ayna ile iletişime geçerek e-posta adresinizin "
            "sisteme işlenmesini isteyin.");
}

TEST(ReplyTexts, VerificationNeeded) {
  EXPECT_EQ(verification_needed_text("email", "https://v"),
            "Merhaba,\n\n«Velmora Doğrulama Kodu» başlıklı e-postadaki bağlantıyı açın; 6 haneli kodu ve telefon "
            "numaranızı oraya girin. Bu e-posta zincirine kod yazmanız gerekmez.\n\nBağlantı:\nhttps://v\n\nGelen "
            "kutusu ve spam klasörünü kontrol edin.");
  const std::string chat = verification_needed_text("whatsapp", "https://v");
  EXPECT_EQ(chat,
            "Merhaba,\n\nDosyalarınız için kısa bir doğrulama gerekiyor.\n\nDoğrulama sayfası:\nhttps://v\n\nBu "
            "sayfada e-postanıza gelen 6 haneli kodu ve kayıtlı telefon numaranızı girin.");
  EXPECT_EQ(chat.find("Doğrulama Kodu»"), std::string::npos);
}

TEST(ReplyTexts, ClarificationRequests) {
  struct Case {
    std::string_view kind;
    MissingFields missing;
    bool several, same_date;
    std::string_view text;
  };
  const std::string_view ask = "Kaydınızı netleştirmek için şu bilgiyi paylaşır mısınız?\n\n";
  const std::string wedding_example = "\n\nÖrnek: \"24 Haziran 2026, Grand Hotel A Salonu, Nazlı Tunç & Orhan Sezgin\"";
  const std::string date_only = std::string(ask) + "• Düğün tarihiniz (gün, ay, yıl)" + wedding_example;
  const std::string photo = std::string(ask) + "• Çekim / lokasyon\n• Müşteri adı\n\nÖrnek: \"15 Mart 2026, Portre Çekimi, Nazlı Koçer\"";
  const std::string with_detail = std::string(ask) + "• Düğün tarihiniz (gün, ay, yıl)\n• Salon / alan (varsa)" + wedding_example;
  const std::string all_three = std::string(ask) +
                                "• İlan tarihi (gün, ay, yıl)\n• Adres / ilan\n• Müşteri adı\n\nÖrnek: \"10 Haziran "
                                "2026, Bağdat Cad. No:12, Burak Koçer\"";
  const Case cases[] = {
      {"wedding", {true, false, false}, false, false, date_only},
      {"photo", {false, true, true}, true, false, photo},  // no "(varsa)": the venue is missing
      {"wedding", {true, false, false}, true, false, with_detail},
      {"real_estate", {true, true, true}, false, false, all_three},
      {"video", {false, false, false}, true, false,
       "Aynı tarihte birden fazla proje var; hangisi sizin olduğunu ayırt edemiyorum.\n\nLütfen Detay veya müşteri "
       "adı bilgisini netleştirin."},
      {"wedding", {true, true, false}, false, true,
       "Aynı tarihte birden fazla düğün var; hangisi sizin olduğunu ayırt edemiyorum.\n\nLütfen Mekan veya gelin "
       "adı ve damat adı adınızı netleştirin (ör. «A Salonu» veya «Nazlı Tunç & Orhan Sezgin»)."},
      {"wedding", {false, false, false}, true, true,
       "Aynı tarihte birden fazla düğün var; hangisi sizin olduğunu ayırt edemiyorum.\n\nLütfen Salon / alan veya "
       "gelin adı ve damat adı adınızı netleştirin (ör. «A Salonu» veya «Nazlı Tunç & Orhan Sezgin»)."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(clarification_request_text(workspace_vocabulary(c.kind), c.missing, c.several, c.same_date), c.text)
        << c.kind;
  EXPECT_EQ(format_prompt_lines({"a", "b"}), (std::vector<std::string>{"• a", "• b"}));
  EXPECT_TRUE(format_prompt_lines({}).empty());
}

}  // namespace
}  // namespace velmora::texts
