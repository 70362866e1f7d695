// The studio's workspace kinds and their fixed Turkish wording: WorkspaceVocabulary for
// customer texts and pages, ReportVocabulary (inside it) for reports and the assistant,
// and the keyword lists by which the mail filter recognises mail about the studio's
// work. Everything here is a constant; every function takes the raw `workspace_preset`
// value and normalises it itself (wedding::normalize_workspace_kind).
#pragma once

#include <span>
#include <string_view>

namespace velmora::texts {

struct ReportVocabulary {
  std::string_view items_title;        // plural title of the records
  std::string_view item_noun;          // one record, capitalised
  std::string_view ready_label;
  std::string_view business_label;     // lower case
  std::string_view list_title;
  std::string_view studio_title;       // when photographer_name is empty
  std::string_view item_column_title;  // always the same text as item_noun
  std::string_view period_label;
  std::string_view empty_period_text;
};

struct WorkspaceVocabulary {
  std::string_view kind;  // "wedding", "photo", "video", "generic", "real_estate", "architecture"
  ReportVocabulary report;
  std::string_view venue_label;
  std::string_view primary_name_label;
  std::string_view secondary_name_label;
  std::string_view detail_label;
  std::string_view files_phrase;
};

[[nodiscard]] const WorkspaceVocabulary& workspace_vocabulary(std::string_view preset);
// The six kinds' records, wedding first.
[[nodiscard]] std::span<const WorkspaceVocabulary> workspace_vocabularies();
[[nodiscard]] const ReportVocabulary& report_vocabulary(std::string_view preset);

// Whether `text`, lower-cased with the default Unicode mapping, holds one of the kind's
// keywords as a plain substring.
[[nodiscard]] bool mentions_kind_keywords(std::string_view text, std::string_view preset);
// The same, or one of the general media words.
[[nodiscard]] bool mentions_media_keywords(std::string_view text, std::string_view preset);

}  // namespace velmora::texts
