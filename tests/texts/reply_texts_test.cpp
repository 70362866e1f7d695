// The chat replies of a conversation, for all six workspace kinds, read whole.
#include "texts/reply_texts.hpp"

#include <gtest/gtest.h>

#include "texts/conversation_texts.hpp"
#include "texts/customer_texts.hpp"

namespace velmora::texts {
namespace {

// Builds a record with just the fields the replies read here; the rest keep their defaults. The
// same record type serves all kinds: outside weddings, bride_name holds the customer's name and
// groom_name a second name that the label leaves out when there is a venue.
records::Wedding record(std::string venue, std::optional<std::string> primary, std::optional<std::string> secondary) {
  records::Wedding w;
  w.venue = std::move(venue);
  w.bride_name = std::move(primary);
  w.groom_name = std::move(secondary);
  return w;
}

// Every reply of a conversation, whole, in each of the six kinds: the kind's words with
// their Turkish suffixes, labels in the case their place in the sentence wants, and no
// word said twice (a record without names or venue is not called «Düğün düğününüz»).
TEST(ReplyTexts, EveryReplyReadsWholeInEveryKind) {
  // The hand-over's links, the same in every kind.
  const std::string kLinks = "\n\nTüm dosyalar (ZIP):\nZ\n\nGaleri (önizleme + seçerek indir):\nG";
  // One row of expected replies for a kind. Rows are filled by position, so the order of the
  // members must match the order of the texts below. A text left out would shift the later ones up
  // and leave the last member empty without a compile error.
  struct KindReplies {
    std::string_view kind;
    // The "unnamed" members hold the reply for a record with no names and no venue. The "venue"
    // and "detail" members differ in which label the customer is asked to clarify when several
    // records share a date.
    std::string found, found_unnamed, not_found, no_records, nothing_found, ask_date, field_missing, no_files,
        no_valid_email, delivered, delivered_unnamed, ask_everything, ask_date_and_detail, same_date_venue,
        same_date_detail, link_unavailable, code_sent;
  };
  // Weddings have wording of their own. The label joins both names with "&" and leaves the venue
  // out, the noun takes the possessive directly (düğününüzü, düğününüze), and the names are asked
  // for as bride and groom. In the rows with links, the adjacent literals merge first and kLinks,
  // a std::string, is then appended.
  const KindReplies wedding{
      "wedding",
      "Merhaba! Ece & Can düğününüzü buldum.\n\n"
          "Güvenlik için ece@example.com adresine doğrulama kodu gönderildi.",
      "Merhaba! Düğününüzü buldum.\n\n"
          "Güvenlik için ece@example.com adresine doğrulama kodu gönderildi.",
      "Merhaba! Düğün kaydınızı bulamadım. Lütfen düğün tarihini ve mekan bilgisini birlikte "
          "yazar mısınız?\n\n"
          "Örnek: \"24 haziran 2026 Grand Hotel\"",
      "Merhaba! Henüz sistemde kayıtlı düğün bulunmuyor. Düğün fotoğrafçınızın arşiv klasörünü "
          "sisteme bağlaması gerekiyor.",
      "Sistemde size ait düğün bulunamadı.",
      "Sistemde size ait düğün bulunamadı. Lütfen önce düğün tarihinizi yazın.",
      "Düğün bilgisi bulunamadı.",
      "Doğrulama başarılı! Ancak düğün klasöründe henüz fotoğraf/video bulunamadı.\n\n"
          "Diskler sayfasından klasörü tarayıp klasöre dosya ekledikten sonra tekrar deneyin.",
      "Kaydınızda geçerli bir e-posta tanımlı değil. Lütfen düğün fotoğrafçısı ile iletişime "
          "geçerek e-posta adresinizin sisteme işlenmesini isteyin.",
      "Doğrulama tamamlandı!\n\n"
          "Ece & Can düğününüze ait 12 fotoğraf ve 3 video hazır." +
          kLinks,
      "Doğrulama tamamlandı!\n\n"
          "Düğününüze ait 12 fotoğraf ve 3 video hazır." +
          kLinks,
      "Kaydınızı netleştirmek için şu bilgiyi paylaşır mısınız?\n\n"
          "• Düğün tarihiniz (gün, ay, yıl)\n"
          "• Düğün mekanı adı\n"
          "• Gelin ve damadın adı soyadı\n\n"
          "Örnek: \"24 Haziran 2026, Grand Hotel A Salonu, Nazlı Tunç & Orhan Sezgin\"",
      "Kaydınızı netleştirmek için şu bilgiyi paylaşır mısınız?\n\n"
          "• Düğün tarihiniz (gün, ay, yıl)\n"
          "• Salon / alan (varsa)\n\n"
          "Örnek: \"24 Haziran 2026, Grand Hotel A Salonu, Nazlı Tunç & Orhan Sezgin\"",
      "Aynı tarihte birden fazla düğün var; hangisinin sizin olduğunu ayırt edemiyorum.\n\n"
          "Lütfen mekan bilgisini veya gelin ve damadın adını netleştirin (ör. «A Salonu» veya "
          "«Nazlı Tunç & Orhan Sezgin»).",
      "Aynı tarihte birden fazla düğün var; hangisinin sizin olduğunu ayırt edemiyorum.\n\n"
          "Lütfen salon / alan bilgisini veya gelin ve damadın adını netleştirin (ör. «A Salonu» "
          "veya «Nazlı Tunç & Orhan Sezgin»).",
      "Merhaba,\n\n"
          "Doğrulama bağlantısı şu an aktif değil. Fotoğrafçınızın uygulamayı açık tutması ve "
          "Ayarlar’da bağlantının «Hazır» olması gerekir. Birkaç dakika sonra tekrar yazın.",
      "Merhaba! Ece & Can düğününüzü buldum.\n\n"
          "Güvenlik için ece@example.com adresine doğrulama kodu gönderildi.\n\n"
          "«Velmora Doğrulama Kodu» e-postası kayıtlı adresinize gönderildi. Bağlantıyı e-postadan "
          "açın; kodu bu sohbete yazmanız gerekmez."};
  // The label here is the customer's name, a dash and the venue, so Can does not appear. The noun
  // goes with "kaydınızı" or "kaydınıza". The delivery text for a named record drops the noun
  // ("Ece — Kır Bahçesi kaydınıza"), while the unnamed one opens with it ("Çekim kaydınıza"), so
  // it still says what the files belong to.
  const KindReplies photo{
      "photo",
      "Merhaba! Ece — Kır Bahçesi çekim kaydınızı buldum.\n\n"
          "Güvenlik için ece@example.com adresine doğrulama kodu gönderildi.",
      "Merhaba! Çekim kaydınızı buldum.\n\n"
          "Güvenlik için ece@example.com adresine doğrulama kodu gönderildi.",
      "Merhaba! Çekim kaydınızı bulamadım. Lütfen çekim tarihini ve çekim / lokasyon bilgisini "
          "birlikte yazar mısınız?\n\n"
          "Örnek: \"15 Mart 2026 Stüdyo Çekimi Nazlı Koçer\"",
      "Merhaba! Henüz sistemde kayıtlı çekim bulunmuyor. Fotoğraf stüdyonuzun arşiv klasörünü "
          "sisteme bağlaması gerekiyor.",
      "Sistemde size ait çekim bulunamadı.",
      "Sistemde size ait çekim bulunamadı. Lütfen önce çekim tarihinizi yazın.",
      "Çekim bilgisi bulunamadı.",
      "Doğrulama başarılı! Ancak çekim klasöründe henüz dosya bulunamadı.\n\n"
          "Diskler sayfasından klasörü tarayıp dosya ekledikten sonra tekrar deneyin.",
      "Kaydınızda geçerli bir e-posta tanımlı değil. Lütfen fotoğraf stüdyosu ile iletişime "
          "geçerek e-posta adresinizin sisteme işlenmesini isteyin.",
      "Doğrulama tamamlandı!\n\n"
          "Ece — Kır Bahçesi kaydınıza ait 12 fotoğraf ve 3 video hazır." +
          kLinks,
      "Doğrulama tamamlandı!\n\n"
          "Çekim kaydınıza ait 12 fotoğraf ve 3 video hazır." +
          kLinks,
      "Kaydınızı netleştirmek için şu bilgiyi paylaşır mısınız?\n\n"
          "• Çekim tarihi (gün, ay, yıl)\n"
          "• Çekim / lokasyon\n"
          "• Müşteri adı\n\n"
          "Örnek: \"15 Mart 2026, Portre Çekimi, Nazlı Koçer\"",
      "Kaydınızı netleştirmek için şu bilgiyi paylaşır mısınız?\n\n"
          "• Çekim tarihi (gün, ay, yıl)\n"
          "• Detay (varsa)\n\n"
          "Örnek: \"15 Mart 2026, Portre Çekimi, Nazlı Koçer\"",
      "Aynı tarihte birden fazla çekim var; hangisinin sizin olduğunu ayırt edemiyorum.\n\n"
          "Lütfen çekim / lokasyon veya müşteri adı bilgisini netleştirin.",
      "Aynı tarihte birden fazla çekim var; hangisinin sizin olduğunu ayırt edemiyorum.\n\n"
          "Lütfen detay veya müşteri adı bilgisini netleştirin.",
      "Merhaba,\n\n"
          "Doğrulama bağlantısı şu an aktif değil. Fotoğraf stüdyonuzun uygulamayı açık tutması "
          "ve Ayarlar’da bağlantının «Hazır» olması gerekir. Birkaç dakika sonra tekrar yazın.",
      "Merhaba! Ece — Kır Bahçesi çekim kaydınızı buldum.\n\n"
          "Güvenlik için ece@example.com adresine doğrulama kodu gönderildi.\n\n"
          "«Velmora Doğrulama Kodu» e-postası kayıtlı adresinize gönderildi. Bağlantıyı e-postadan "
          "açın; kodu bu sohbete yazmanız gerekmez."};
  // The sentences are those of the photo row with other labels: the venue is asked for as "Proje
  // adı" and the business is a video production studio. The two examples are punctuated
  // differently, with spaces in the not-found reply and commas in the clarification request. This
  // row is also the base that the generic row is copied from, so a change here reaches further
  // down.
  const KindReplies video{
      "video",
      "Merhaba! Ece — Kır Bahçesi proje kaydınızı buldum.\n\n"
          "Güvenlik için ece@example.com adresine doğrulama kodu gönderildi.",
      "Merhaba! Proje kaydınızı buldum.\n\n"
          "Güvenlik için ece@example.com adresine doğrulama kodu gönderildi.",
      "Merhaba! Proje kaydınızı bulamadım. Lütfen proje tarihini ve proje adı bilgisini birlikte "
          "yazar mısınız?\n\n"
          "Örnek: \"1 Mayıs 2026 Kurumsal Tanıtım ABC Ltd.\"",
      "Merhaba! Henüz sistemde kayıtlı proje bulunmuyor. Video prodüksiyon stüdyonuzun arşiv "
          "klasörünü sisteme bağlaması gerekiyor.",
      "Sistemde size ait proje bulunamadı.",
      "Sistemde size ait proje bulunamadı. Lütfen önce proje tarihinizi yazın.",
      "Proje bilgisi bulunamadı.",
      "Doğrulama başarılı! Ancak proje klasöründe henüz dosya bulunamadı.\n\n"
          "Diskler sayfasından klasörü tarayıp dosya ekledikten sonra tekrar deneyin.",
      "Kaydınızda geçerli bir e-posta tanımlı değil. Lütfen video prodüksiyon stüdyosu ile "
          "iletişime geçerek e-posta adresinizin sisteme işlenmesini isteyin.",
      "Doğrulama tamamlandı!\n\n"
          "Ece — Kır Bahçesi kaydınıza ait 12 fotoğraf ve 3 video hazır." +
          kLinks,
      "Doğrulama tamamlandı!\n\n"
          "Proje kaydınıza ait 12 fotoğraf ve 3 video hazır." +
          kLinks,
      "Kaydınızı netleştirmek için şu bilgiyi paylaşır mısınız?\n\n"
          "• Proje tarihi (gün, ay, yıl)\n"
          "• Proje adı\n"
          "• Müşteri adı\n\n"
          "Örnek: \"1 Mayıs 2026, Kurumsal Tanıtım, ABC Ltd.\"",
      "Kaydınızı netleştirmek için şu bilgiyi paylaşır mısınız?\n\n"
          "• Proje tarihi (gün, ay, yıl)\n"
          "• Detay (varsa)\n\n"
          "Örnek: \"1 Mayıs 2026, Kurumsal Tanıtım, ABC Ltd.\"",
      "Aynı tarihte birden fazla proje var; hangisinin sizin olduğunu ayırt edemiyorum.\n\n"
          "Lütfen proje adı veya müşteri adı bilgisini netleştirin.",
      "Aynı tarihte birden fazla proje var; hangisinin sizin olduğunu ayırt edemiyorum.\n\n"
          "Lütfen detay veya müşteri adı bilgisini netleştirin.",
      "Merhaba,\n\n"
          "Doğrulama bağlantısı şu an aktif değil. Video prodüksiyon stüdyonuzun uygulamayı açık "
          "tutması ve Ayarlar’da bağlantının «Hazır» olması gerekir. Birkaç dakika sonra tekrar "
          "yazın.",
      "Merhaba! Ece — Kır Bahçesi proje kaydınızı buldum.\n\n"
          "Güvenlik için ece@example.com adresine doğrulama kodu gönderildi.\n\n"
          "«Velmora Doğrulama Kodu» e-postası kayıtlı adresinize gönderildi. Bağlantıyı e-postadan "
          "açın; kodu bu sohbete yazmanız gerekmez."};
  // Two things are special to this row. The noun starts with a dotted i, so it must read "İlan" at
  // the start of a sentence and "ilan" inside one, which needs Turkish casing in both directions.
  // The detail label brings its own brackets, so the optional mark goes inside them, "Detay
  // (daire, kat vb.; varsa)", while the same-date question shows the label without the mark.
  const KindReplies real_estate{
      "real_estate",
      "Merhaba! Ece — Kır Bahçesi ilan kaydınızı buldum.\n\n"
          "Güvenlik için ece@example.com adresine doğrulama kodu gönderildi.",
      "Merhaba! İlan kaydınızı buldum.\n\n"
          "Güvenlik için ece@example.com adresine doğrulama kodu gönderildi.",
      "Merhaba! İlan kaydınızı bulamadım. Lütfen ilan tarihini ve adres / ilan bilgisini "
          "birlikte yazar mısınız?\n\n"
          "Örnek: \"10 Haziran 2026 Bağdat Caddesi No:12 Daire 5\"",
      "Merhaba! Henüz sistemde kayıtlı ilan bulunmuyor. Emlak medya işletmenizin arşiv klasörünü "
          "sisteme bağlaması gerekiyor.",
      "Sistemde size ait ilan bulunamadı.",
      "Sistemde size ait ilan bulunamadı. Lütfen önce ilan tarihinizi yazın.",
      "İlan bilgisi bulunamadı.",
      "Doğrulama başarılı! Ancak ilan klasöründe henüz dosya bulunamadı.\n\n"
          "Diskler sayfasından klasörü tarayıp dosya ekledikten sonra tekrar deneyin.",
      "Kaydınızda geçerli bir e-posta tanımlı değil. Lütfen emlak medya işletmesi ile iletişime "
          "geçerek e-posta adresinizin sisteme işlenmesini isteyin.",
      "Doğrulama tamamlandı!\n\n"
          "Ece — Kır Bahçesi kaydınıza ait 12 fotoğraf ve 3 video hazır." +
          kLinks,
      "Doğrulama tamamlandı!\n\n"
          "İlan kaydınıza ait 12 fotoğraf ve 3 video hazır." +
          kLinks,
      "Kaydınızı netleştirmek için şu bilgiyi paylaşır mısınız?\n\n"
          "• İlan tarihi (gün, ay, yıl)\n"
          "• Adres / ilan\n"
          "• Müşteri adı\n\n"
          "Örnek: \"10 Haziran 2026, Bağdat Cad. No:12, Burak Koçer\"",
      "Kaydınızı netleştirmek için şu bilgiyi paylaşır mısınız?\n\n"
          "• İlan tarihi (gün, ay, yıl)\n"
          "• Detay (daire, kat vb.; varsa)\n\n"
          "Örnek: \"10 Haziran 2026, Bağdat Cad. No:12, Burak Koçer\"",
      "Aynı tarihte birden fazla ilan var; hangisinin sizin olduğunu ayırt edemiyorum.\n\n"
          "Lütfen adres / ilan veya müşteri adı bilgisini netleştirin.",
      "Aynı tarihte birden fazla ilan var; hangisinin sizin olduğunu ayırt edemiyorum.\n\n"
          "Lütfen detay (daire, kat vb.) veya müşteri adı bilgisini netleştirin.",
      "Merhaba,\n\n"
          "Doğrulama bağlantısı şu an aktif değil. Emlak medya işletmenizin uygulamayı açık tutması "
          "ve Ayarlar’da bağlantının «Hazır» olması gerekir. Birkaç dakika sonra tekrar yazın.",
      "Merhaba! Ece — Kır Bahçesi ilan kaydınızı buldum.\n\n"
          "Güvenlik için ece@example.com adresine doğrulama kodu gönderildi.\n\n"
          "«Velmora Doğrulama Kodu» e-postası kayıtlı adresinize gönderildi. Bağlantıyı e-postadan "
          "açın; kodu bu sohbete yazmanız gerekmez."};
  // The other project kinds say what video says, but for their own labels.
  KindReplies generic = video;
  // From here on only the texts that differ from video are replaced. The greetings, the delivery
  // texts, the date question, the no-files text, the same-date question about the detail and the
  // code-sent reply stay as copied.
  generic.kind = "generic";
  // Differs from video in the venue label, "proje / lokasyon" instead of "proje adı", and in the
  // example.
  generic.not_found =
      "Merhaba! Proje kaydınızı bulamadım. Lütfen proje tarihini ve proje / lokasyon bilgisini "
      "birlikte yazar mısınız?\n\n"
      "Örnek: \"1 Mayıs 2026 Proje Adı Müşteri Adı\"";
  // The business is a plain "işletme" here, which takes a possessive ending and, at the start of
  // the sentence, a capital İ.
  generic.no_records =
      "Merhaba! Henüz sistemde kayıtlı proje bulunmuyor. İşletmenizin arşiv klasörünü sisteme "
      "bağlaması gerekiyor.";
  // The same word in the middle of a sentence: lower case and without the possessive, since "ile"
  // follows it.
  generic.no_valid_email =
      "Kaydınızda geçerli bir e-posta tanımlı değil. Lütfen işletme ile iletişime geçerek "
      "e-posta adresinizin sisteme işlenmesini isteyin.";
  generic.ask_everything =
      "Kaydınızı netleştirmek için şu bilgiyi paylaşır mısınız?\n\n"
      "• Proje tarihi (gün, ay, yıl)\n"
      "• Proje / lokasyon\n"
      "• Müşteri adı\n\n"
      "Örnek: \"1 Mayıs 2026, Proje Adı, Müşteri Adı\"";
  // Only the example differs from video; the detail label is the plain "Detay" in both, so the
  // bullets are the same.
  generic.ask_date_and_detail =
      "Kaydınızı netleştirmek için şu bilgiyi paylaşır mısınız?\n\n"
      "• Proje tarihi (gün, ay, yıl)\n"
      "• Detay (varsa)\n\n"
      "Örnek: \"1 Mayıs 2026, Proje Adı, Müşteri Adı\"";
  // A label is written in lower case inside a sentence, though it starts with a capital as a
  // bullet above.
  generic.same_date_venue =
      "Aynı tarihte birden fazla proje var; hangisinin sizin olduğunu ayırt edemiyorum.\n\n"
      "Lütfen proje / lokasyon veya müşteri adı bilgisini netleştirin.";
  generic.link_unavailable =
      "Merhaba,\n\n"
      "Doğrulama bağlantısı şu an aktif değil. İşletmenizin uygulamayı açık tutması ve Ayarlar’da "
      "bağlantının «Hazır» olması gerekir. Birkaç dakika sonra tekrar yazın.";
  // The copy must come after the generic overrides. Architecture replaces neither same_date_venue
  // nor the texts generic took over from video, so copying earlier would leave video's "proje adı"
  // in the same-date question.
  KindReplies architecture = generic;
  architecture.kind = "architecture";
  // The request is worded as in generic; only the example names a project of this kind.
  architecture.not_found =
      "Merhaba! Proje kaydınızı bulamadım. Lütfen proje tarihini ve proje / lokasyon bilgisini "
      "birlikte yazar mısınız?\n\n"
      "Örnek: \"1 Mayıs 2026 Akasya Market\"";
  // The business name has several words, and only the last one takes the possessive ending:
  // "stüdyonuzun".
  architecture.no_records =
      "Merhaba! Henüz sistemde kayıtlı proje bulunmuyor. Mimari görselleştirme stüdyonuzun "
      "arşiv klasörünü sisteme bağlaması gerekiyor.";
  architecture.no_valid_email =
      "Kaydınızda geçerli bir e-posta tanımlı değil. Lütfen mimari görselleştirme stüdyosu "
      "ile iletişime geçerek e-posta adresinizin sisteme işlenmesini isteyin.";
  architecture.ask_everything =
      "Kaydınızı netleştirmek için şu bilgiyi paylaşır mısınız?\n\n"
      "• Proje tarihi (gün, ay, yıl)\n"
      "• Proje / lokasyon\n"
      "• Müşteri adı\n\n"
      "Örnek: \"1 Mayıs 2026, Akasya Market, ABC İnşaat\"";
  // The detail label has brackets of its own here, as in real estate, so "varsa" joins them after
  // a semicolon instead of opening a second pair.
  architecture.ask_date_and_detail =
      "Kaydınızı netleştirmek için şu bilgiyi paylaşır mısınız?\n\n"
      "• Proje tarihi (gün, ay, yıl)\n"
      "• Detay (kat, blok vb.; varsa)\n\n"
      "Örnek: \"1 Mayıs 2026, Akasya Market, ABC İnşaat\"";
  // This override is needed because the copied text asks for a plain "detay", while this kind's
  // label lists examples in brackets.
  architecture.same_date_detail =
      "Aynı tarihte birden fazla proje var; hangisinin sizin olduğunu ayırt edemiyorum.\n\n"
      "Lütfen detay (kat, blok vb.) veya müşteri adı bilgisini netleştirin.";
  architecture.link_unavailable =
      "Merhaba,\n\n"
      "Doğrulama bağlantısı şu an aktif değil. Mimari görselleştirme stüdyonuzun uygulamayı "
      "açık tutması ve Ayarlar’da bağlantının «Hazır» olması gerekir. Birkaç dakika sonra "
      "tekrar yazın.";
  // The rows are copied into the table, so changes to them have to be made above this line.
  const KindReplies table[] = {wedding, photo, video, generic, real_estate, architecture};
  const auto named = record("Kır Bahçesi", std::string("Ece"), std::string("Can"));
  // With no venue and no names the label falls back to the kind's noun, and the replies must then
  // leave it out rather than say the noun twice.
  const auto unnamed = record("", std::nullopt, std::nullopt);
  for (const KindReplies& r : table) {
    // The expectations below carry no message of their own; the trace tells which kind failed.
    SCOPED_TRACE(r.kind);
    // An unknown kind gets the wedding vocabulary, so a misspelt kind in another row shows up as
    // wrong texts, not as an error.
    const WorkspaceVocabulary& v = workspace_vocabulary(r.kind);
    EXPECT_EQ(record_found_greeting(v, named, "ece@example.com"), r.found);
    EXPECT_EQ(record_found_greeting(v, unnamed, "ece@example.com"), r.found_unnamed);
    EXPECT_EQ(record_not_found_text(v), r.not_found);
    EXPECT_EQ(no_records_text(v), r.no_records);
    EXPECT_EQ(nothing_found_text(v), r.nothing_found);
    EXPECT_EQ(ask_date_text(v), r.ask_date);
    EXPECT_EQ(field_missing_text(v), r.field_missing);
    EXPECT_EQ(no_files_after_verification_text(v), r.no_files);
    // A blank business name counts as none, so the text falls back to the kind's own word for the
    // business, such as "düğün fotoğrafçısı".
    EXPECT_EQ(no_valid_email_text(v, "  "), r.no_valid_email);
    // The counts are photos first, then videos, and the links are the ZIP first, then the gallery.
    // Swapping either pair would still compile; the distinct values 12 and 3, Z and G make it
    // visible.
    EXPECT_EQ(verified_delivery_reply(v, named, 12, 3, "Z", "G"), r.delivered);
    EXPECT_EQ(verified_delivery_reply(v, unnamed, 12, 3, "Z", "G"), r.delivered_unnamed);
    // The flags say what is unknown, in the order date, venue, names. The fourth argument says
    // that several records match, the last that they share a date. With the venue itself unknown,
    // the venue is asked for and the detail is not, even though several match.
    EXPECT_EQ(clarification_request_text(v, {true, true, true}, true, false), r.ask_everything);
    // Here the venue is known but several records match, so the date bullet is followed by the
    // optional detail.
    EXPECT_EQ(clarification_request_text(v, {true, false, false}, true, false), r.ask_date_and_detail);
    // With a shared date the reply turns from a list into the question which record is meant. The
    // fourth argument then picks the label: false asks for the venue, true for the detail, as the
    // next line shows.
    EXPECT_EQ(clarification_request_text(v, {}, false, true), r.same_date_venue);
    EXPECT_EQ(clarification_request_text(v, {}, true, true), r.same_date_detail);
    // The reminder is built from the notice, so one expected text covers both functions: the
    // greeting, the reason and the request to write again.
    EXPECT_EQ(link_unavailable_reminder(link_unavailable_notice(v)), r.link_unavailable);
    // The reply is the greeting of the found member plus a paragraph about the e-mail. The link,
    // passed as L, does not appear in it: the customer is told to open the link from the e-mail.
    // The last argument says that the e-mail went out.
    EXPECT_EQ(otp_sent_reply(v, named, "email", true, "ece@example.com", "L", true), r.code_sent);
  }
}

// A code e-mail that failed is never announced as sent, on either channel, to the
// record's own contact or to anyone else.
TEST(ReplyTexts, AFailedCodeEmailIsNotSaidToBeSent) {
  const auto couple = record("Grand Hotel", std::string("Elif"), std::string("Can"));
  // The closing sentence shared by the three replies below, whoever asked.
  const std::string unsent = "\n\nE-posta şu an gönderilemedi (stüdyo SMTP ayarı).";
  // The reply is an owned string because the rows build it with +; a view would point to a
  // temporary that is gone once the table is built.
  struct Case {
    const char* kind;
    bool matched;
    std::string reply;
  };
  // A matched sender reads the label and the address. The stranger's reply names neither the
  // couple nor the address and speaks only of the contact on record. In both, "gönderilmesi
  // gerekiyor" (needs to be sent) takes the place of "gönderildi" (was sent).
  const Case cases[] = {
      {"wedding", true,
       "Merhaba! Elif & Can düğününüzü buldum.\n\nGüvenlik için elif@x.com adresine bir doğrulama kodu gönderilmesi "
       "gerekiyor. Lütfen biraz sonra yeniden yazın." + unsent},
      {"photo", true,
       "Merhaba! Elif — Grand Hotel çekim kaydınızı buldum.\n\nGüvenlik için elif@x.com adresine bir doğrulama "
       "kodu gönderilmesi gerekiyor. Lütfen biraz sonra yeniden yazın." + unsent},
      {"wedding", false,
       "Kaydınız için kayıtlı iletişim bilginize bir doğrulama kodu gönderilmesi gerekiyor. Lütfen biraz sonra yeniden "
       "yazın." + unsent},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + (c.matched ? " matched" : " stranger"));
    // After a failed sending the channel makes no difference, so one expected text serves both.
    for (const char* channel : {"email", "whatsapp"}) {
      const std::string reply =
          otp_sent_reply(workspace_vocabulary(c.kind), couple, channel, c.matched, "elif@x.com", "L", false);
      EXPECT_EQ(reply, c.reply);
      // Repeats part of the comparison above on purpose of the rule itself: it still fails if
      // someone edits both the reply and its expected text. The search does not trip over
      // "gönderilmesi" or "gönderilemedi", which share the stem but not the ending.
      EXPECT_EQ(reply.find("gönderildi"), std::string::npos);
    }
  }
}

TEST(ReplyTexts, GreetingsAndHandOver) {
  const auto couple = record("Grand Hotel", std::string("Elif"), std::string("Can"));
  // A listing with a customer and no second name, as kinds other than weddings usually need.
  const auto listing = record("Bağdat Cad.", std::string("Ece"), std::nullopt);
  EXPECT_EQ(record_found_greeting(workspace_vocabulary("wedding"), couple, "elif@x.com"),
            "Merhaba! Elif & Can düğününüzü buldum.\n\nGüvenlik için elif@x.com adresine doğrulama kodu gönderildi.");
  EXPECT_EQ(record_found_greeting(workspace_vocabulary("real_estate"), listing, "ece@x.com"),
            "Merhaba! Ece — Bağdat Cad. ilan kaydınızı buldum.\n\nGüvenlik için ece@x.com adresine doğrulama kodu "
            "gönderildi.");
  EXPECT_EQ(verified_delivery_reply(workspace_vocabulary("wedding"), couple, 120, 4, "https://z", "https://g"),
            "Doğrulama tamamlandı!\n\nElif & Can düğününüze ait 120 fotoğraf ve 4 video hazır.\n\nTüm dosyalar "
            "(ZIP):\nhttps://z\n\nGaleri (önizleme + seçerek indir):\nhttps://g");
  // A count of zero is still written out here, "0 fotoğraf ve 3 video", unlike in
  // file_count_summary, which leaves the photos out for kinds other than weddings.
  EXPECT_EQ(verified_delivery_reply(workspace_vocabulary("video"), listing, 0, 3, "Z", "G"),
            "Doğrulama tamamlandı!\n\nEce — Bağdat Cad. kaydınıza ait 0 fotoğraf ve 3 video hazır.\n\nTüm dosyalar "
            "(ZIP):\nZ\n\nGaleri (önizleme + seçerek indir):\nG");
  // A given business name replaces the kind's own word and is trimmed first, so the spaces around
  // it must not show up before "ile".
  EXPECT_EQ(no_valid_email_text(workspace_vocabulary("wedding"), " Foto Ayna "),
            "Kaydınızda geçerli bir e-posta tanımlı değil. Lütfen Foto Ayna ile iletişime geçerek e-posta adresinizin "
            "sisteme işlenmesini isteyin.");
}

// The wording depends on the channel. By e-mail the customer is pointed to the separate message
// with the code and told not to write the code into the thread; in a chat the reply just leads to
// the verification page.
TEST(ReplyTexts, VerificationNeeded) {
  EXPECT_EQ(verification_needed_text("email", "https://v"),
            "Merhaba,\n\n«Velmora Doğrulama Kodu» başlıklı e-postadaki bağlantıyı açın; 6 haneli kodu ve telefon "
            "numaranızı oraya girin. Bu e-posta zincirine kod yazmanız gerekmez.\n\nBağlantı:\nhttps://v\n\nGelen "
            "kutusu ve spam klasörünü kontrol edin.");
  const std::string chat = verification_needed_text("whatsapp", "https://v");
  EXPECT_EQ(chat,
            "Merhaba,\n\nDosyalarınız için kısa bir doğrulama gerekiyor.\n\nDoğrulama sayfası:\nhttps://v\n\nBu "
            "sayfada e-postanıza gelen 6 haneli kodu ve kayıtlı telefon numaranızı girin.");
  // The chat text must not name the e-mail by its title. The closing quotation mark is part of the
  // search, so the phrase counts only as the end of that title.
  EXPECT_EQ(chat.find("Doğrulama Kodu»"), std::string::npos);
}

TEST(ReplyTexts, ClarificationRequests) {
  // The text is a view, so each row must point to something that outlives the table: a literal or
  // one of the strings named below. A concatenation written directly in a row would leave the view
  // dangling.
  struct Case {
    std::string_view kind;
    MissingFields missing;
    bool several, same_date;
    std::string_view text;
  };
  // Being a view, it has to be turned into a std::string before the + in the strings below will
  // compile.
  const std::string_view ask = "Kaydınızı netleştirmek için şu bilgiyi paylaşır mısınız?\n\n";
  // Starts with the blank line that separates the example from the bullets, so the bullets before
  // it must not end in a line break.
  const std::string wedding_example = "\n\nÖrnek: \"24 Haziran 2026, Grand Hotel A Salonu, Nazlı Tunç & Orhan Sezgin\"";
  const std::string date_only = std::string(ask) + "• Düğün tarihiniz (gün, ay, yıl)" + wedding_example;
  const std::string photo = std::string(ask) + "• Çekim / lokasyon\n• Müşteri adı\n\nÖrnek: \"15 Mart 2026, Portre Çekimi, Nazlı Koçer\"";
  // The detail is marked "(varsa)", if there is one, because the customer may not have a hall or
  // area to name. The date has no such mark, since it is required.
  const std::string with_detail = std::string(ask) + "• Düğün tarihiniz (gün, ay, yıl)\n• Salon / alan (varsa)" + wedding_example;
  const std::string all_three = std::string(ask) +
                                "• İlan tarihi (gün, ay, yıl)\n• Adres / ilan\n• Müşteri adı\n\nÖrnek: \"10 Haziran "
                                "2026, Bağdat Cad. No:12, Burak Koçer\"";
  // The rows also fix which rule wins. Video has no unknown field and no shared date, yet gets the
  // which-one question, as there is nothing left to list. The wedding row with date and venue
  // unknown and a shared date gets that question too, so the shared date goes before the unknown
  // fields.
  const Case cases[] = {
      {"wedding", {true, false, false}, false, false, date_only},
      {"photo", {false, true, true}, true, false, photo},  // no "(varsa)": the venue is missing
      {"wedding", {true, false, false}, true, false, with_detail},
      {"real_estate", {true, true, true}, false, false, all_three},
      {"video", {false, false, false}, true, false,
       "Aynı tarihte birden fazla proje var; hangisinin sizin olduğunu ayırt edemiyorum.\n\nLütfen detay veya müşteri "
       "adı bilgisini netleştirin."},
      {"wedding", {true, true, false}, false, true,
       "Aynı tarihte birden fazla düğün var; hangisinin sizin olduğunu ayırt edemiyorum.\n\nLütfen mekan bilgisini "
       "veya gelin ve damadın adını netleştirin (ör. «A Salonu» veya «Nazlı Tunç & Orhan Sezgin»)."},
      {"wedding", {false, false, false}, true, true,
       "Aynı tarihte birden fazla düğün var; hangisinin sizin olduğunu ayırt edemiyorum.\n\nLütfen salon / alan "
       "bilgisini veya gelin ve damadın adını netleştirin (ör. «A Salonu» veya «Nazlı Tunç & Orhan Sezgin»)."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(clarification_request_text(workspace_vocabulary(c.kind), c.missing, c.several, c.same_date), c.text)
        << c.kind;
  // Only the bullet is added; line breaks are left to the caller. An empty list gives no lines, so
  // no lone bullet can appear.
  EXPECT_EQ(format_prompt_lines({"a", "b"}), (std::vector<std::string>{"• a", "• b"}));
  EXPECT_TRUE(format_prompt_lines({}).empty());
}

}  // namespace
}  // namespace velmora::texts
