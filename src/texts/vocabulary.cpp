/*
 * Holds the fixed table of words for each workspace kind and the keyword lists that tell whether a
 * message speaks of that kind or of media. Lookups by preset first normalise it to a kind, then
 * pick a table row or a word list. Both choices end at weddings when nothing else fits, so
 * vocabulary and keywords stay in step.
 */
#include "texts/vocabulary.hpp"

#include <array>
#include <span>

#include "text/unicode.hpp"
#include "wedding/matcher.hpp"

namespace velmora::texts {

namespace {

// Shared by the kinds whose records are projects. Both arguments are kept as views in the result,
// so they must outlive the table, as the literals passed below do.
constexpr ReportVocabulary project_report(std::string_view business, std::string_view studio) {
  return {"Projeler", "Proje", "Teslime hazır proje", business, "Proje Listesi", studio, "Proje",
          "Dönemdeki proje", "Bu dönemde proje kaydı bulunmuyor."};
}

// The wedding row must stay first: workspace_vocabulary returns the front for a kind it does not
// find. The size is fixed, so a removed row without a changed count would leave an empty one at
// the end.
constexpr std::array<WorkspaceVocabulary, 6> kVocabularies{{
    {"wedding",
     {"Düğünler", "Düğün", "Teslime hazır düğün", "düğün fotoğrafçısı", "Düğün Listesi",
      "Velmora Stüdyosu", "Düğün", "Dönemdeki düğün", "Bu dönemde düğün kaydı bulunmuyor."},
     "Mekan", "Gelin adı", "Damat adı", "Salon / alan", "fotoğraf ve videolarınız"},
    {"photo",
     {"Çekimler", "Çekim", "Teslime hazır çekim", "fotoğraf stüdyosu", "Çekim Listesi",
      "Velmora Stüdyosu", "Çekim", "Dönemdeki çekim", "Bu dönemde çekim kaydı bulunmuyor."},
     "Çekim / lokasyon", "Müşteri adı", "İkinci iletişim", "Detay", "fotoğraflarınız"},
    {"video", project_report("video prodüksiyon stüdyosu", "Velmora Stüdyosu"), "Proje adı",
     "Müşteri adı", "İkinci iletişim", "Detay", "video dosyalarınız"},
    {"generic", project_report("işletme", "Velmora İşletmesi"), "Proje / lokasyon", "Müşteri adı",
     "İkinci iletişim", "Detay", "dosyalarınız"},
    {"real_estate",
     {"İlanlar", "İlan", "Teslime hazır ilan", "emlak medya işletmesi", "İlan Listesi",
      "Velmora İşletmesi", "İlan", "Dönemdeki ilan", "Bu dönemde ilan kaydı bulunmuyor."},
     "Adres / ilan", "Müşteri adı", "İkinci iletişim", "Detay (daire, kat vb.)",
     "ilan medyalarınız"},
    {"architecture", project_report("mimari görselleştirme stüdyosu", "Velmora Stüdyosu"),
     "Proje / lokasyon", "Müşteri adı", "İkinci iletişim", "Detay (kat, blok vb.)",
     "proje dosyalarınız"},
}};

// Entries here and in the lists below must be in lower case, as they are compared with lowered
// text.
constexpr std::array<std::string_view, 7> kWeddingWords{
    "düğün", "dugun", "gelin", "damat", "nikah", "düğünüm", "dugunum"};
constexpr std::array<std::string_view, 7> kRealEstateWords{
    "ilan", "emlak", "adres", "daire", "konut", "satılık", "satilik"};
constexpr std::array<std::string_view, 5> kVideoWords{
    "prodüksiyon", "produksiyon", "kurgu", "montaj", "klip"};
constexpr std::array<std::string_view, 5> kPhotoWords{"stüdyo", "studyo", "portre", "çekim", "cekim"};
constexpr std::array<std::string_view, 8> kProjectWords{
    "render", "mimari", "proje", "görselleştirme", "gorsellestirme", "3d", "villa", "cephe"};
// «çekim» stands here as well as among the photo words, so mentions_media_keywords accepts it for
// the other kinds too.
constexpr std::array<std::string_view, 10> kMediaWords{
    "fotoğraf", "fotograf", "fotolar", "video", "albüm", "album", "teslim", "indir", "çekim", "cekim"};

// Expects a normalised kind. The spans refer to constant arrays that last as long as the program.
std::span<const std::string_view> kind_words(std::string_view kind) {
  if (kind == "real_estate") return kRealEstateWords;
  if (kind == "video") return kVideoWords;
  if (kind == "photo") return kPhotoWords;
  if (kind == "generic" || kind == "architecture") return kProjectWords;
  return kWeddingWords;
}

bool holds_any(std::string_view lowered, std::span<const std::string_view> words) {
  for (std::string_view w : words)
    if (text::contains(lowered, w)) return true;
  return false;
}

}  // namespace

// The reference points into the constant table, so callers may keep it.
const WorkspaceVocabulary& workspace_vocabulary(std::string_view preset) {
  const std::string_view kind = wedding::normalize_workspace_kind(preset);
  for (const WorkspaceVocabulary& v : kVocabularies)
    if (v.kind == kind) return v;
  return kVocabularies.front();
}

std::span<const WorkspaceVocabulary> workspace_vocabularies() { return kVocabularies; }

const ReportVocabulary& report_vocabulary(std::string_view preset) {
  return workspace_vocabulary(preset).report;
}

bool mentions_kind_keywords(std::string_view text, std::string_view preset) {
  return holds_any(text::to_lower(text), kind_words(wedding::normalize_workspace_kind(preset)));
}

// Accepts whatever mentions_kind_keywords accepts, and more: «video» under the wedding preset
// fails the kind's words but passes here.
bool mentions_media_keywords(std::string_view text, std::string_view preset) {
  return mentions_kind_keywords(text, preset) || holds_any(text::to_lower(text), kMediaWords);
}

}  // namespace velmora::texts
