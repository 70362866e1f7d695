// The texts a customer reads, in the words of the studio's workspace kind: the record's
// display label, the file-count summary, the code and delivery e-mails, and the pieces
// of the download pages. Pure functions of a WorkspaceVocabulary and the values to
// insert; letter case changes follow the Turkish rules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "records/weddings.hpp"
#include "texts/vocabulary.hpp"

namespace velmora::texts {

// The first character upper-cased by the Turkish rules ("işletme" → "İşletme"); one
// character may become several, as Unicode allows.
[[nodiscard]] std::string capitalize_first(std::string_view text);

// The kind's noun in lower case: "düğün", "çekim", "ilan" or "proje".
[[nodiscard]] std::string lower_noun(const WorkspaceVocabulary& vocabulary);

// The kind's business as the customer's own, in the genitive: «düğün fotoğrafçısı»
// becomes «düğün fotoğrafçınızın», «fotoğraf stüdyosu» «fotoğraf stüdyonuzun»,
// «işletme» «işletmenizin» (the suffixes follow vowel harmony, with "n" after a vowel).
[[nodiscard]] std::string your_business_genitive(const WorkspaceVocabulary& vocabulary);

// Whether a record's label is only the kind's noun (a record without names or venue is
// labelled «Düğün» or «Proje»): a text then leaves the label out rather than say
// «Düğün düğününüz».
[[nodiscard]] bool label_is_noun(const WorkspaceVocabulary& vocabulary, std::string_view label);

// The customer's record at the start of a sentence, in the case its words are given in:
// «Elif & Can düğününüze», «Ece — Daire 5 ilan kaydınıza»; a label that is only the
// kind's noun is left out: «Düğününüze», «Proje kaydınıza».
[[nodiscard]] std::string your_record(const WorkspaceVocabulary& vocabulary, std::string_view label,
                                      std::string_view wedding_word, std::string_view record_word);

// "&", "<", ">" and the double quote as entities.
[[nodiscard]] std::string html_escape(std::string_view text);

[[nodiscard]] std::string format_couple_label(const WorkspaceVocabulary& vocabulary,
                                              const records::Wedding& wedding);
[[nodiscard]] std::string file_count_summary(const WorkspaceVocabulary& vocabulary,
                                             std::int64_t photos, std::int64_t videos);

// Who asked for a code: the session's channel and its sender id as stored.
struct CodeRequester {
  std::string_view channel;
  std::string_view sender_id;
};

// The code e-mail names who asked for the code, so that a customer who did not ask knows
// to ignore it; a line break in the sender id becomes a blank.
[[nodiscard]] std::string otp_email_body(std::string_view code,
                                         const std::optional<std::string>& verification_link,
                                         std::string_view photographer_name,
                                         const CodeRequester& requester);
[[nodiscard]] std::string delivery_email_subject(const WorkspaceVocabulary& vocabulary,
                                                 std::string_view label);
[[nodiscard]] std::string delivery_email_body(const WorkspaceVocabulary& vocabulary,
                                              std::string_view label, std::int64_t photos,
                                              std::int64_t videos, std::string_view link,
                                              std::string_view photographer_name);

[[nodiscard]] std::string download_page_title(const WorkspaceVocabulary& vocabulary);
[[nodiscard]] std::string package_title(const WorkspaceVocabulary& vocabulary,
                                        const records::Wedding& wedding);
// HTML: the label is escaped, the rest is fixed markup.
[[nodiscard]] std::string download_page_lead_html(const WorkspaceVocabulary& vocabulary,
                                                  std::string_view label, std::int64_t photos,
                                                  std::int64_t videos);
[[nodiscard]] std::string download_button_label(const WorkspaceVocabulary& vocabulary);
[[nodiscard]] std::string phone_save_note(const WorkspaceVocabulary& vocabulary);

}  // namespace velmora::texts
