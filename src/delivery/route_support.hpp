// Helpers shared by the download server's route handlers: the pages for a missing state,
// a bad link or an internal failure (whose detail goes to stderr, never to the customer),
// the token check of a request, and the private database reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/app_state.hpp"
#include "db/sqlite.hpp"
#include "delivery/link_token.hpp"
#include "delivery/pages.hpp"
#include "delivery/server_context.hpp"

namespace velmora::delivery {

inline constexpr std::string_view kNotReadySentence =
    "Sistem henüz hazır değil. Lütfen birkaç saniye sonra tekrar deneyin.";
inline constexpr std::string_view kVerificationExpired =
    "Doğrulama bağlantısının süresi dolmuş. E-postanızdaki yeni bağlantıyı kullanın.";

// The message page with `status`.
void answer_message(Response& res, int status, std::string_view heading,
                    std::string_view sentence);

// 503 with the not-ready sentence.
void answer_not_ready(Response& res);

// 500 with a general sentence; `detail` goes to stderr only.
void answer_trouble(Response& res, std::string_view detail);

// The installed state, or the not-ready page and nothing.
[[nodiscard]] std::optional<AppState> state_or_not_ready(const ServerContext& ctx,
                                                         Response& res);

// The private reader, or the trouble page and nothing.
[[nodiscard]] std::optional<ReaderLease> reader_or_trouble(const ServerContext& ctx,
                                                              Response& res);

// The claims of the request's token of `kind` ("t" unless given), or its page (403 for a
// link that is not ours, 410 for an expired one) and nothing.
[[nodiscard]] std::optional<LinkClaims> claims_or_page(const ServerContext& ctx, LinkKind kind,
                                                       std::string_view token,
                                                       Response& res);

// A request's link, opened: its token's claims, the state, the private reader.
struct OpenedLink {
  LinkClaims claims;
  AppState state;
  ReaderLease reader;
};
// Each step's failure has been answered with its page when nothing comes back.
[[nodiscard]] std::optional<OpenedLink> open_link(const ServerContext& ctx, LinkKind kind,
                                                  std::string_view token, Response& res);

// "<path>?t=<token, percent-encoded>&ngrok-skip-browser-warning=1".
[[nodiscard]] std::string token_url(std::string_view path, std::string_view token);

// The routes of each group.
void register_download_routes(ServerContext& ctx);
void register_gallery_routes(ServerContext& ctx);
void register_verification_routes(ServerContext& ctx);

}  // namespace velmora::delivery
