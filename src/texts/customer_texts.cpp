/*
 * Builds the labels, e-mail texts and page pieces a customer reads by filling fixed Turkish
 * sentences with the words of a workspace kind. Weddings mostly have wording of their own; the
 * other kinds share general sentences around their noun. A record is first reduced to a label made
 * of its names and venue, with the noun as last resort. The mail and page functions take such a
 * label and compare it with the noun, so both sides must keep to the same fallback.
 */
#include "texts/customer_texts.hpp"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "text/turkish.hpp"
#include "text/unicode.hpp"

namespace velmora::texts {

namespace {

bool is_wedding(const WorkspaceVocabulary& v) { return v.kind == "wedding"; }

// An absent name and one made of blanks both come out empty, so the label code tests only empty().
std::string trimmed(const std::optional<std::string>& s) {
  return s ? std::string(text::trim(*s)) : std::string();
}

// Knows lower-case letters only; a capital vowel counts as a consonant here.
bool is_vowel(char32_t c) { return std::u32string_view(U"aeıioöuüâîû").find(c) != std::u32string_view::npos; }

// The high vowel that follows the last vowel by Turkish vowel harmony.
char32_t high_vowel_after(char32_t vowel) {
  switch (vowel) {
    case U'e': case U'i': case U'î': return U'i';
    case U'o': case U'u': case U'û': return U'u';
    case U'ö': case U'ü': return U'ü';
    default: return U'ı';
  }
}

}  // namespace

std::string capitalize_first(std::string_view s) {
  if (s.empty()) return {};
  std::size_t pos = 0;
  const char32_t first = text::next_code_point(s, pos);
  std::string head;
  // Settled before ICU is asked, because under the root locale «i» would become a dotless «I»,
  // which is another letter in Turkish.
  if (first == U'i') {
    head = "İ";
  } else if (first == U'ı') {
    head = "I";
  } else {
    icu::UnicodeString u(static_cast<UChar32>(first));
    u.toUpper(icu::Locale::getRoot());
    u.toUTF8String(head);
  }
  return head + std::string(s.substr(pos));
}

std::string lower_noun(const WorkspaceVocabulary& v) {
  return text::lowercase_turkish(v.report.item_noun);
}

std::string your_business_genitive(const WorkspaceVocabulary& v) {
  // Decoded to code points so that the index checks below look at letters: in UTF-8 «ı» and «ğ»
  // take two bytes each.
  std::u32string word;
  for (std::size_t pos = 0; pos < v.report.business_label.size();)
    word += text::next_code_point(v.report.business_label, pos);
  // A compound's possessive after a vowel ("fotoğrafçı-sı", "stüdyo-su", "işletme-si")
  // gives way to the second person's.
  const std::size_t n = word.size();
  // «düğün fotoğrafçısı» ends in vowel, s, high vowel, so «sı» is cut and «fotoğrafçı» stays;
  // «işletme» ends in «e» and is left whole. The length test must come first, as it guards word[n
  // - 3].
  if (n >= 3 && word[n - 2] == U's' && std::u32string_view(U"ıiuü").find(word[n - 1]) != std::u32string_view::npos &&
      is_vowel(word[n - 3]))
    word.resize(n - 2);
  // The last vowel of the whole phrase decides the suffix; a phrase without vowels keeps «a» and
  // gets the «ı» forms.
  char32_t last_vowel = U'a';
  for (char32_t c : word)
    if (is_vowel(c)) last_vowel = c;
  const char32_t h = high_vowel_after(last_vowel);
  if (!word.empty() && !is_vowel(word.back())) word += h;
  word += {U'n', h, U'z', h, U'n'};
  std::string out;
  for (char32_t c : word) text::append_utf8(out, c);
  return out;
}

bool label_is_noun(const WorkspaceVocabulary& v, std::string_view label) {
  return text::fold_turkish(text::trim(label)) == text::fold_turkish(v.report.item_noun);
}

// The two words arrive already inflected, since no case ending is added here. Weddings read only
// the first and other kinds only the second, so a caller may leave the unread one empty.
std::string your_record(const WorkspaceVocabulary& v, std::string_view label, std::string_view wedding_word,
                        std::string_view record_word) {
  const bool bare = label_is_noun(v, label);
  if (is_wedding(v)) return bare ? capitalize_first(wedding_word) : fmt::format("{} {}", label, wedding_word);
  if (bare) return fmt::format("{} {}", capitalize_first(v.report.item_noun), record_word);
  return fmt::format("{} {} {}", label, lower_noun(v), record_word);
}

// Works byte by byte, which keeps Turkish letters whole because no byte of a multi-byte UTF-8
// character equals one of these four. Apply it once: a second pass would escape the ampersands of
// the first.
std::string html_escape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Weddings go by the couple and use the venue only when both names are missing; for other kinds
// the venue belongs to the label whenever there is one.
std::string format_couple_label(const WorkspaceVocabulary& v, const records::Wedding& w) {
  const std::string venue(text::trim(w.venue));
  const std::string primary = trimmed(w.bride_name);
  const std::string secondary = trimmed(w.groom_name);
  const std::string fallback(v.report.item_noun);
  if (is_wedding(v)) {
    if (!primary.empty() && !secondary.empty()) return fmt::format("{} & {}", primary, secondary);
    if (!primary.empty()) return primary;
    if (!secondary.empty()) return secondary;
    return venue.empty() ? fallback : venue;
  }
  // The second name plays no part once a venue is known: «Ece» and «Daire 5» give «Ece — Daire 5»,
  // and without a first name just «Daire 5».
  if (!venue.empty()) return primary.empty() ? venue : fmt::format("{} — {}", primary, venue);
  if (!primary.empty() && !secondary.empty()) return fmt::format("{} — {}", primary, secondary);
  if (!primary.empty()) return primary;
  if (!secondary.empty()) return secondary;
  return fallback;
}

// Weddings show both counts even at zero. Elsewhere 12 and 0 give «12 dosya», 0 and 3 give «3
// video dosyası», and 0 and 0 give «0 dosya».
std::string file_count_summary(const WorkspaceVocabulary& v, std::int64_t p, std::int64_t n) {
  if (is_wedding(v) || (p > 0 && n > 0)) return fmt::format("{} fotoğraf · {} video", p, n);
  if (n <= 0) return fmt::format("{} dosya", p);
  return fmt::format("{} video dosyası", n);
}

std::string otp_email_body(std::string_view code, const std::optional<std::string>& link,
                           std::string_view name, const CodeRequester& requester) {
  // A copy, as the requester holds only a view; without line breaks the id cannot leave its one
  // sentence of the mail.
  std::string who(requester.sender_id);
  for (char& c : who)
    if (c == '\r' || c == '\n') c = ' ';
  const std::string asked =
      requester.channel == "whatsapp" ? fmt::format("Bu kod, {} numaralı WhatsApp hesabından yapılan istek üzerine gönderildi.", who)
      : requester.channel == "email"  ? fmt::format("Bu kod, {} adresinden yapılan istek üzerine gönderildi.", who)
                                      : fmt::format("Bu kod, {} tarafından yapılan istek üzerine gönderildi.", who);
  // Goes by whether a link is present, not by its content: an empty string would still print the
  // heading.
  const std::string link_part =
      link ? fmt::format("\n\nDoğrulama sayfası:\n{}\n\nBu sayfada e-postanıza gelen 6 haneli "
                         "kodu ve kayıtlı telefon numaranızı girin.",
                         *link)
           : std::string();
  const std::string signature = text::is_blank(name) ? std::string("\n\nVelmora")
                                                     : fmt::format("\n\n{}\nVelmora", name);
  return fmt::format("Merhaba,\n\nDosyalarınızı güvenle almak için doğrulama kodunuz:\n\n  {}\n\n"
                     "Kod 5 dakika geçerlidir.\n\n{} İstek size ait değilse kodu kimseyle paylaşmayın ve bu "
                     "e-postayı dikkate almayın.{}{}",
                     code, asked, link_part, signature);
}

std::string delivery_email_subject(const WorkspaceVocabulary& v, std::string_view label) {
  const std::string ready = download_page_title(v);
  return label_is_noun(v, label) ? ready : fmt::format("{} - {}", label, ready);
}

std::string delivery_email_body(const WorkspaceVocabulary& v, std::string_view label,
                                std::int64_t p, std::int64_t n, std::string_view link,
                                std::string_view name) {
  const std::string record = your_record(v, label, "düğününüze", "kaydınıza");
  const std::string opening =
      record + (is_wedding(v) ? " ait fotoğraf ve videolarınız hazır." : " ait dosyalarınız hazır.");
  return fmt::format("Merhaba,\n\n{}\n\n{} fotoğraf, {} video\n\nİndirme sayfanız (size özel "
                     "bağlantı):\n{}\n\nNOT: İngilizce bir güvenlik ekranı çıkarsa «Visit Site» / "
                     "«Siteyi ziyaret et» deyin.\n\nİyi günler,\n{}",
                     opening, p, n, link, name);
}

std::string download_page_title(const WorkspaceVocabulary& v) {
  if (is_wedding(v)) return "Düğün Fotoğraflarınız Hazır";
  return fmt::format("{} Dosyalarınız Hazır", capitalize_first(v.report.item_noun));
}

std::string package_title(const WorkspaceVocabulary& v, const records::Wedding& w) {
  const std::string date(text::trim(w.date));
  const std::string venue(text::trim(w.venue));
  // A wedding without names is labelled by its venue; repeating it here would say «Grand Hotel»
  // twice, so the title keeps the date alone, or is empty without one.
  const bool venue_counts = !venue.empty() && venue != format_couple_label(v, w);
  if (!date.empty() && venue_counts) return fmt::format("{} · {}", date, venue);
  if (!date.empty()) return date;
  return venue_counts ? venue : std::string();
}

std::string download_page_lead_html(const WorkspaceVocabulary& v, std::string_view label,
                                    std::int64_t p, std::int64_t n) {
  const std::string summary = file_count_summary(v, p, n);
  // your_record leaves out a label that is the bare noun, so no label reaches this branch
  // unescaped. The vocabulary's noun is inserted as it is and must hold no markup characters.
  if (label_is_noun(v, label))
    return fmt::format("{} ait<br/>{} hazır.", your_record(v, label, "düğününüze", "kaydınıza"), summary);
  if (is_wedding(v))
    return fmt::format("<strong>{}</strong> düğününüze ait<br/>{} hazır.", html_escape(label), summary);
  return fmt::format("<strong>{}</strong> {} kaydınıza ait<br/>{} hazır.", html_escape(label),
                     lower_noun(v), summary);
}

std::string download_button_label(const WorkspaceVocabulary& v) {
  return is_wedding(v) ? "Fotoğrafları İndir (ZIP)" : "Dosyaları İndir (ZIP)";
}

std::string phone_save_note(const WorkspaceVocabulary& v) {
  return fmt::format("Numaranız {} kaydınıza kaydedilir; ileride WhatsApp ile de ulaşabilirsiniz.",
                     lower_noun(v));
}

}  // namespace velmora::texts
