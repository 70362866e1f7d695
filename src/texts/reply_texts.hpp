// The wording of every chat reply of a customer conversation, by workspace kind: the
// greeting once the record is found, the requests for what is missing, the not-found
// texts, the pointer to the verification page and the hand-over of the links. Pure
// functions of a WorkspaceVocabulary and the values to insert; the callers decide which
// reply is due and store and send it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/weddings.hpp"
#include "texts/vocabulary.hpp"

namespace velmora::texts {

// Which parts of a search were missing, in this order.
struct MissingFields {
  bool date = false;
  bool venue = false;
  bool names = false;
};

[[nodiscard]] std::string record_found_greeting(const WorkspaceVocabulary& v, const records::Wedding& wedding,
                                                std::string_view code_address);
// The same greeting when the code e-mail could not be sent.
[[nodiscard]] std::string record_found_unsent_greeting(const WorkspaceVocabulary& v, const records::Wedding& wedding,
                                                       std::string_view code_address);
[[nodiscard]] std::string record_not_found_text(const WorkspaceVocabulary& v);
[[nodiscard]] std::string no_records_text(const WorkspaceVocabulary& v);
[[nodiscard]] std::string nothing_found_text(const WorkspaceVocabulary& v);
[[nodiscard]] std::string ask_date_text(const WorkspaceVocabulary& v);
[[nodiscard]] std::string field_missing_text(const WorkspaceVocabulary& v);
// `several` asks for the detail field too; `same_date` gives the same-date wording.
[[nodiscard]] std::string clarification_request_text(const WorkspaceVocabulary& v, const MissingFields& missing,
                                                     bool several, bool same_date);
// Needs no vocabulary: the channel ("email" or any other) and the verification link.
[[nodiscard]] std::string verification_needed_text(std::string_view channel, std::string_view link);
[[nodiscard]] std::string no_valid_email_text(const WorkspaceVocabulary& v, std::string_view photographer_name);
[[nodiscard]] std::string verified_delivery_reply(const WorkspaceVocabulary& v, const records::Wedding& wedding,
                                                  std::int64_t photos, std::int64_t videos,
                                                  std::string_view archive_link, std::string_view gallery_link);
[[nodiscard]] std::string no_files_after_verification_text(const WorkspaceVocabulary& v);

// The pieces of the clarification request.
[[nodiscard]] std::string date_field_hint(const WorkspaceVocabulary& v);
[[nodiscard]] std::string venue_field_hint(const WorkspaceVocabulary& v);
[[nodiscard]] std::string names_field_hint(const WorkspaceVocabulary& v);
[[nodiscard]] std::string clarify_fields_text(const WorkspaceVocabulary& v, bool several);
// Each text as a bullet line "• text", in order.
[[nodiscard]] std::vector<std::string> format_prompt_lines(const std::vector<std::string>& lines);

}  // namespace velmora::texts
