// The contact file of a wedding folder: read by the import ("contact.json",
// "iletisim.json", ".velmora.json", then the former name's, the first that reads wins) and
// written on request into the wedding's first reachable folder ("contact.json" in the
// wedding workspace, ".velmora.json" in the others). Also the list of weddings that
// still lack a usable customer e-mail address.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_state.hpp"
#include "core/result.hpp"
#include "records/command_results.hpp"
#include "records/files.hpp"
#include "records/stored_rows.hpp"
#include "wedding/record.hpp"

namespace velmora::scanner {

// True unless the setting names one of the other studio kinds (trimmed, exact).
[[nodiscard]] bool is_wedding_workspace(std::string_view workspace_preset);

[[nodiscard]] std::optional<records::ContactFile> find_contact_file(std::string_view folder);

// The file's text: twelve keys in ascending order, two-space indentation, no final
// line break.
[[nodiscard]] std::string render_contact_file(const wedding::Wedding& wedding);

// Writes the file through a temporary file in the same folder renamed into place (a
// symbolic link standing there is replaced, not followed), then logs activity and audit.
[[nodiscard]] Result<records::ContactFileResult> write_contact_json(const AppState& state,
                                                                    std::string_view wedding_id);

// Weddings whose primary address is the placeholder or holds no "@", in input order.
[[nodiscard]] std::vector<wedding::Wedding> filter_missing_contact_weddings(
    std::vector<wedding::Wedding> weddings);

[[nodiscard]] Result<std::vector<wedding::Wedding>> list_weddings_missing_contact(const AppState& state);

}  // namespace velmora::scanner
