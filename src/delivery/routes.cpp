// The download server's routes, registered in one place, and the helpers they share.
#include <fmt/format.h>

#include <cstdio>

#include "core/clock.hpp"
#include "delivery/health.hpp"
#include "delivery/links.hpp"
#include "delivery/route_support.hpp"

namespace velmora::delivery {

namespace {

// The body is sent with or without a proof. The proof header appears only when the caller sent `c`
// and health_proof() made a proof from it and the server's secret.
void health(const ServerContext& context, const Request& req, Response& res) {
  if (req.has_param("c")) {
    if (auto proof = health_proof(context.secret(), req.get_param_value("c")))
      res.set_header(std::string(kProofHeader), *proof);
  }
  res.set_header("Cache-Control", "no-store");
  res.set_content(std::string(kHealthBody), "text/plain; charset=utf-8");
}

struct LinkTexts {
  std::string_view forged, expired;
};

// The download texts stand after the switch, so the function returns a value on every path. A new
// LinkKind without a case of its own would get them too.
LinkTexts link_texts(LinkKind kind) {
  switch (kind) {
    case LinkKind::gallery:
      return {"Bu galeri bağlantısı geçersiz. Lütfen size gönderilen bağlantıyı eksiksiz açın.",
              "Bu galeri bağlantısının süresi dolmuş. Fotoğrafçınızdan yeni bir bağlantı isteyin."};
    case LinkKind::verify:
      return {kVerificationExpired, kVerificationExpired};
    case LinkKind::download: break;
  }
  return {"Bu indirme bağlantısı geçersiz. Lütfen size gönderilen bağlantıyı eksiksiz açın veya "
          "fotoğrafçınızdan yeni bir bağlantı isteyin.",
          "Bu indirme bağlantısının süresi dolmuş. Fotoğrafçınızdan yeni bir bağlantı isteyin."};
}

}  // namespace

void answer_message(Response& res, int status, std::string_view heading,
                    std::string_view sentence) {
  apply_page(res, message_page(status, heading, sentence));
}

void answer_not_ready(Response& res) {
  answer_message(res, 503, "Lütfen bekleyin", kNotReadySentence);
  // Counted in seconds.
  res.set_header("Retry-After", "5");
}

void answer_trouble(Response& res, std::string_view detail) {
  // A string_view need not end in a null byte, so the length is passed along with the pointer.
  std::fprintf(stderr, "İndirme sunucusu: %.*s\n", static_cast<int>(detail.size()), detail.data());
  answer_message(res, 500, "Bir sorun oluştu",
                 "Şu an bir sorun oluştu. Lütfen biraz sonra tekrar deneyin.");
}

// On nothing, `res` already holds the 503 page, so the caller just returns.
std::optional<AppState> state_or_not_ready(const ServerContext& ctx, Response& res) {
  auto state = ctx.state();
  if (!state) answer_not_ready(res);
  return state;
}

std::optional<ReaderLease> reader_or_trouble(const ServerContext& ctx, Response& res) {
  auto conn = ctx.open_reader();
  if (!conn) {
    answer_trouble(res, conn.error().message);
    return std::nullopt;
  }
  // A lease can only be moved, and it has to leave the Result explicitly to become the optional.
  return std::move(*conn);
}

std::optional<LinkClaims> claims_or_page(const ServerContext& ctx, LinkKind kind,
                                         std::string_view token, Response& res) {
  auto claims = check_link_token(ctx.secret(), kind, token, unix_seconds(system_clock().now()));
  if (claims) return *claims;
  const LinkTexts texts = link_texts(kind);
  // Any problem other than expiry gets the 403 page. Verification links use one sentence for both
  // cases, so there only heading and status differ.
  if (claims.error() == TokenProblem::expired)
    answer_message(res, 410, "Bağlantının süresi doldu", texts.expired);
  else
    answer_message(res, 403, "Bağlantı geçersiz", texts.forged);
  return std::nullopt;
}

// The token is checked first, so a bad link costs no database connection. Each step runs only when
// the one before succeeded, so at most one error page is written. The reader goes back to its pool
// when the returned OpenedLink is destroyed.
std::optional<OpenedLink> open_link(const ServerContext& ctx, LinkKind kind, std::string_view token,
                                    Response& res) {
  auto claims = claims_or_page(ctx, kind, token, res);
  if (!claims) return std::nullopt;
  auto state = state_or_not_ready(ctx, res);
  if (!state) return std::nullopt;
  auto reader = reader_or_trouble(ctx, res);
  if (!reader) return std::nullopt;
  return OpenedLink{std::move(*claims), std::move(*state), std::move(*reader)};
}

// The token is percent-encoded so that characters such as & or + in it cannot break the query
// apart.
std::string token_url(std::string_view path, std::string_view token) {
  return fmt::format("{}?t={}{}", path, percent_encode(token), kLinkSuffix);
}

// The health handler keeps a reference to `context`, which must therefore outlive the registered
// routes.
void register_routes(ServerContext& context) {
  context.get("/health", [&context](const Request& req, Response& res) { health(context, req, res); },
              [](const Request&) { return true; });
  register_download_routes(context);
  register_gallery_routes(context);
  register_verification_routes(context);
}

// Clears the response first, so headers or a body set earlier do not mix with the page written
// here. A 503 keeps its Retry-After through answer_not_ready(), a 500 also leaves a line on
// stderr, and a status without a case keeps its number with a general sentence.
void answer_status(int status, Response& res) {
  res = Response{};
  switch (status) {
    case 404: return answer_message(res, 404, "Sayfa bulunamadı", "Aradığınız sayfa bulunamadı.");
    case 500: return answer_trouble(res, "yakalanmamış hata");
    case 503: return answer_not_ready(res);
    default: return answer_message(res, status, "İstek yanıtlanamadı", "Bu istek yanıtlanamadı.");
  }
}

}  // namespace velmora::delivery
