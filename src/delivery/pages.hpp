// The customer pages of the download server: fixed Turkish templates (mustache, every
// value HTML-escaped), UTF-8, laid out for a phone first. Each page comes with the
// headers it must travel with (apply_page), among them a content security policy that
// lets only the page's own inline style and script (by nonce) run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "records/stored_rows.hpp"
#include "texts/vocabulary.hpp"

namespace velmora::http {
struct Response;
}

namespace velmora::delivery {

using http::Response;

// What the download page shows (also what the verification form hands back when the
// customer has been verified).
struct VerifiedDownload {
  std::string label;              // the record's display label
  std::string title;              // the line under the page title
  std::string file_url;           // "/indir/dosya?t=...&ngrok-skip-browser-warning=1"
  std::string photographer_name;
  std::string download_filename;  // "teslim.zip" when the delivery names none
  std::int64_t photo_count = 0;
  std::int64_t video_count = 0;
  std::int64_t file_count = 0;  // shown when above zero
  std::int64_t days_left = 0;
  std::string validity;  // "3 gün geçerli", "5 saat geçerli"; from days_left when empty
  std::int64_t zip_size = 0;
  bool ready = false;
  bool large_via_ngrok = false;
};

// A rendered page and its status.
struct Page {
  int status = 200;
  std::string html;
  std::string nonce;  // of its inline style and script
};

// Writes the page with its content type, CSP and privacy headers.
void apply_page(Response& res, const Page& page);

// "1,4 GB", "820 MB", "12 KB", "512 B" (Turkish decimal comma, powers of 1024).
[[nodiscard]] std::string format_size(std::int64_t bytes);

// The download page. `status_url` (the package's state, polled while it is built) is
// given when the package is not ready yet.
[[nodiscard]] Page download_page(const texts::WorkspaceVocabulary& vocabulary,
                                 const VerifiedDownload& download,
                                 const std::optional<std::string>& status_url);

// A page with one sentence: expired, forged or unknown links, a package that failed,
// the server not being ready, any trouble.
[[nodiscard]] Page message_page(int status, std::string_view heading, std::string_view sentence);

// The verification form for the token `token`, with a message above it when given.
[[nodiscard]] Page verification_page(const texts::WorkspaceVocabulary& vocabulary,
                                     std::string_view token,
                                     const std::optional<std::string>& message);

// The gallery: every item a tile, chosen ones downloaded together as a ZIP.
[[nodiscard]] Page gallery_page(const texts::WorkspaceVocabulary& vocabulary,
                                std::string_view label, std::string_view title,
                                std::string_view photographer_name, std::string_view token,
                                const std::vector<records::GalleryItem>& items);

}  // namespace velmora::delivery
