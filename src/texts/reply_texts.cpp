/*
 * Words the chat replies by filling fixed Turkish sentences with a workspace kind's noun, field
 * labels and example. Replies about a found record take its label from customer_texts and join it
 * to an inflected word. The clarification request is assembled from smaller pieces: hints are
 * gathered, turned into bullets and followed by an example, unless a same-date question replaces
 * them. No state is kept, so a text that speaks of a sent code or a passed verification holds only
 * if the caller picks it at the right moment.
 */
#include "texts/reply_texts.hpp"

#include <fmt/format.h>

#include "text/turkish.hpp"
#include "text/unicode.hpp"
#include "texts/customer_texts.hpp"

namespace velmora::texts {

namespace {

// Local to this file, like the function of the same name in customer_texts.cpp. The two must
// agree, because one reply can join wording chosen here to a record phrase chosen there.
bool is_wedding(const WorkspaceVocabulary& v) { return v.kind == "wedding"; }

struct KindExamples {
  std::string_view kind;
  std::string_view not_found;  // a record as the customer would name it
  std::string_view clarify;    // the same with its fields apart
};

// The wedding row must stay first, as examples() falls back to it. A kind added to the
// vocabularies without a row here would be shown the wedding example.
constexpr KindExamples kExamples[] = {
    {"wedding", "24 haziran 2026 Grand Hotel", "24 Haziran 2026, Grand Hotel A Salonu, Nazlı Tunç & Orhan Sezgin"},
    {"photo", "15 Mart 2026 Stüdyo Çekimi Nazlı Koçer", "15 Mart 2026, Portre Çekimi, Nazlı Koçer"},
    {"video", "1 Mayıs 2026 Kurumsal Tanıtım ABC Ltd.", "1 Mayıs 2026, Kurumsal Tanıtım, ABC Ltd."},
    {"real_estate", "10 Haziran 2026 Bağdat Caddesi No:12 Daire 5", "10 Haziran 2026, Bağdat Cad. No:12, Burak Koçer"},
    {"architecture", "1 Mayıs 2026 Akasya Market", "1 Mayıs 2026, Akasya Market, ABC İnşaat"},
    {"generic", "1 Mayıs 2026 Proje Adı Müşteri Adı", "1 Mayıs 2026, Proje Adı, Müşteri Adı"},
};

const KindExamples& examples(const WorkspaceVocabulary& v) {
  for (const KindExamples& e : kExamples)
    if (e.kind == v.kind) return e;
  return kExamples[0];
}

std::string capitalized_noun(const WorkspaceVocabulary& v) { return capitalize_first(v.report.item_noun); }

// «Salon / alan (varsa)»; a label with a parenthesis of its own takes the word inside
// it: «Detay (daire, kat vb.; varsa)».
std::string if_any(std::string_view label) {
  if (label.ends_with(')')) return fmt::format("{}; varsa)", label.substr(0, label.size() - 1));
  return fmt::format("{} (varsa)", label);
}

// «buldum» takes an object, hence the accusative words: «Merhaba! Elif & Can düğününüzü buldum.»
std::string found_record(const WorkspaceVocabulary& v, const records::Wedding& w) {
  return fmt::format("Merhaba! {} buldum.", your_record(v, format_couple_label(v, w), "düğününüzü", "kaydınızı"));
}

}  // namespace

std::string record_found_greeting(const WorkspaceVocabulary& v, const records::Wedding& w,
                                  std::string_view address) {
  return fmt::format("{}\n\nGüvenlik için {} adresine doğrulama kodu gönderildi.", found_record(v, w), address);
}

std::string record_found_unsent_greeting(const WorkspaceVocabulary& v, const records::Wedding& w,
                                         std::string_view address) {
  return fmt::format("{}\n\nGüvenlik için {} adresine bir doğrulama kodu gönderilmesi gerekiyor. Lütfen biraz sonra "
                     "yeniden yazın.",
                     found_record(v, w), address);
}

std::string record_not_found_text(const WorkspaceVocabulary& v) {
  // The noun serves twice, capitalised to open the sentence and in lower case within it; for
  // weddings the request reads «düğün tarihini ve mekan bilgisini».
  return fmt::format(
      "Merhaba! {} kaydınızı bulamadım. Lütfen {} tarihini ve {} bilgisini birlikte yazar mısınız?\n\nÖrnek: \"{}\"",
      capitalized_noun(v), lower_noun(v), text::lowercase_turkish(v.venue_label), examples(v).not_found);
}

std::string no_records_text(const WorkspaceVocabulary& v) {
  // The genitive opens the second sentence, so it needs the Turkish capital: «işletme» becomes
  // «işletmenizin» and then «İşletmenizin».
  return fmt::format(
      "Merhaba! Henüz sistemde kayıtlı {} bulunmuyor. {} arşiv klasörünü sisteme bağlaması gerekiyor.",
      lower_noun(v), capitalize_first(your_business_genitive(v)));
}

std::string nothing_found_text(const WorkspaceVocabulary& v) {
  return fmt::format("Sistemde size ait {} bulunamadı.", lower_noun(v));
}

std::string ask_date_text(const WorkspaceVocabulary& v) {
  return fmt::format("Sistemde size ait {} bulunamadı. Lütfen önce {} tarihinizi yazın.", lower_noun(v),
                     lower_noun(v));
}

std::string field_missing_text(const WorkspaceVocabulary& v) {
  return fmt::format("{} bilgisi bulunamadı.", capitalized_noun(v));
}

std::string no_files_after_verification_text(const WorkspaceVocabulary& v) {
  if (is_wedding(v))
    return "Doğrulama başarılı! Ancak düğün klasöründe henüz fotoğraf/video bulunamadı.\n\nDiskler sayfasından "
           "klasörü tarayıp klasöre dosya ekledikten sonra tekrar deneyin.";
  return fmt::format(
      "Doğrulama başarılı! Ancak {} klasöründe henüz dosya bulunamadı.\n\nDiskler sayfasından klasörü tarayıp "
      "dosya ekledikten sonra tekrar deneyin.",
      lower_noun(v));
}

std::string verified_delivery_reply(const WorkspaceVocabulary& v, const records::Wedding& w, std::int64_t photos,
                                    std::int64_t videos, std::string_view archive, std::string_view gallery) {
  // Outside weddings the label stands before «kaydınıza» alone, so «Proje kaydınıza»
  // repeats nothing.
  const std::string label = format_couple_label(v, w);
  // The wedding branch of your_record never reads its last word, so that one is empty. Other kinds
  // bypass your_record and get no noun after the label: «Ece — Daire 5 kaydınıza», not «Ece —
  // Daire 5 ilan kaydınıza».
  const std::string record = is_wedding(v) ? your_record(v, label, "düğününüze", "") : label + " kaydınıza";
  return fmt::format(
      "Doğrulama tamamlandı!\n\n{} ait {} fotoğraf ve {} video hazır.\n\nTüm dosyalar (ZIP):\n{}\n\nGaleri "
      "(önizleme + seçerek indir):\n{}",
      record, photos, videos, archive, gallery);
}

std::string verification_needed_text(std::string_view channel, std::string_view link) {
  // Only the exact value "email" selects this text; any other channel, an empty one included, gets
  // the general wording below.
  if (channel == "email")
    return fmt::format(
        "Merhaba,\n\n«Velmora Doğrulama Kodu» başlıklı e-postadaki bağlantıyı açın; 6 haneli kodu ve telefon "
        "numaranızı oraya girin. Bu e-posta zincirine kod yazmanız gerekmez.\n\nBağlantı:\n{}\n\nGelen kutusu ve "
        "spam klasörünü kontrol edin.",
        link);
  return fmt::format(
      "Merhaba,\n\nDosyalarınız için kısa bir doğrulama gerekiyor.\n\nDoğrulama sayfası:\n{}\n\nBu sayfada "
      "e-postanıza gelen 6 haneli kodu ve kayıtlı telefon numaranızı girin.",
      link);
}

std::string no_valid_email_text(const WorkspaceVocabulary& v, std::string_view name) {
  const std::string_view trimmed = text::trim(name);
  // A blank studio name falls back to the kind's business, giving «düğün fotoğrafçısı ile
  // iletişime geçerek». The view into name is read before the function returns, so it need not
  // outlive the call.
  return fmt::format(
      "Kaydınızda geçerli bir e-posta tanımlı değil. Lütfen {} ile iletişime geçerek e-posta adresinizin sisteme "
      "işlenmesini isteyin.",
      trimmed.empty() ? v.report.business_label : trimmed);
}

std::string date_field_hint(const WorkspaceVocabulary& v) {
  if (is_wedding(v)) return "Düğün tarihiniz (gün, ay, yıl)";
  return fmt::format("{} tarihi (gün, ay, yıl)", capitalized_noun(v));
}

std::string venue_field_hint(const WorkspaceVocabulary& v) {
  return is_wedding(v) ? std::string("Düğün mekanı adı") : std::string(v.venue_label);
}

// Outside weddings only the first name label is asked for; the second contact is not mentioned.
std::string names_field_hint(const WorkspaceVocabulary& v) {
  if (is_wedding(v)) return "Gelin ve damadın adı soyadı";
  return std::string(v.primary_name_label);
}

// The field labels stand mid-sentence here, so in lower case.
std::string clarify_fields_text(const WorkspaceVocabulary& v, bool several) {
  // With several candidates the detail label takes the venue's place: a wedding then asks for
  // «salon / alan» instead of «mekan».
  const std::string field = text::lowercase_turkish(several ? v.detail_label : v.venue_label);
  if (is_wedding(v))
    return fmt::format(
        "Lütfen {} bilgisini veya gelin ve damadın adını netleştirin (ör. «A Salonu» veya «Nazlı Tunç & "
        "Orhan Sezgin»).",
        field);
  return fmt::format("Lütfen {} veya {} bilgisini netleştirin.", field, text::lowercase_turkish(v.primary_name_label));
}

std::vector<std::string> format_prompt_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const std::string& line : lines) out.push_back("• " + line);
  return out;
}

std::string clarification_request_text(const WorkspaceVocabulary& v, const MissingFields& missing, bool several,
                                       bool same_date) {
  // Also taken when no field is marked missing, so the bullet list below has at least one entry
  // whenever it is reached.
  if (same_date || !(missing.date || missing.venue || missing.names))
    return fmt::format("Aynı tarihte birden fazla {} var; hangisinin sizin olduğunu ayırt edemiyorum.\n\n{}",
                       lower_noun(v), clarify_fields_text(v, several));
  std::vector<std::string> asked;
  if (missing.date) asked.push_back(date_field_hint(v));
  if (missing.venue) asked.push_back(venue_field_hint(v));
  if (missing.names) asked.push_back(names_field_hint(v));
  // The detail is an optional extra, asked only if the venue is not itself being asked for. A
  // wedding with just the date missing and several set lists «Düğün tarihiniz (gün, ay, yıl)» and
  // «Salon / alan (varsa)».
  if (several && !missing.venue) asked.push_back(if_any(v.detail_label));
  // fmt::join only refers to the temporary vector, which lives until this full expression ends;
  // keeping the joined view in a variable of its own would leave it dangling.
  return fmt::format("Kaydınızı netleştirmek için şu bilgiyi paylaşır mısınız?\n\n{}\n\nÖrnek: \"{}\"",
                     fmt::join(format_prompt_lines(asked), "\n"), examples(v).clarify);
}

}  // namespace velmora::texts
