// The verification form ("/dogrula"): GET shows it for a valid verification link; POST
// hands the code and phone to the messaging's handler (set_web_verification) and shows
// either the form again with its message or the verified customer's download page.
#include <variant>

#include "db/settings.hpp"
#include "delivery/route_support.hpp"
#include "texts/vocabulary.hpp"

namespace velmora::delivery {

namespace {

std::string workspace_of(const ServerContext& ctx) {
  if (auto reader = ctx.open_reader()) return db::load_settings(*reader).workspace_preset;
  return {};
}

void form_route(const ServerContext& ctx, const Request& req, Response& res) {
  const std::string token = req.get_param_value("t");
  if (!claims_or_page(ctx, LinkKind::verify, token, res)) return;
  if (!state_or_not_ready(ctx, res)) return;
  apply_page(res, verification_page(texts::workspace_vocabulary(workspace_of(ctx)), token, std::nullopt));
}

void submit_route(const ServerContext& ctx, const Request& req, Response& res) {
  const std::string token = req.get_param_value("t");
  auto claims = claims_or_page(ctx, LinkKind::verify, token, res);
  if (!claims) return;
  auto state = state_or_not_ready(ctx, res);
  if (!state) return;
  const WebVerification verify = ctx.web_verification();
  if (!verify) return answer_not_ready(res);
  const std::optional<std::string> phone =
      req.has_param("phone") ? std::optional<std::string>(req.get_param_value("phone")) : std::nullopt;
  const WebVerificationOutcome outcome = verify(*state, claims->id, req.get_param_value("otp"), phone);
  const auto& vocabulary = texts::workspace_vocabulary(workspace_of(ctx));
  if (const auto* message = std::get_if<std::string>(&outcome))
    return apply_page(res, verification_page(vocabulary, token, *message));
  // A package still being built: the page follows it through the package's state.
  const auto& download = std::get<VerifiedDownload>(outcome);
  std::optional<std::string> status_url;
  constexpr std::string_view kFile = "/indir/dosya";
  if (!download.ready && download.file_url.starts_with(kFile))
    status_url = "/indir/durum" + download.file_url.substr(kFile.size());
  apply_page(res, download_page(vocabulary, download, status_url));
}

}  // namespace

void register_verification_routes(ServerContext& ctx) {
  ctx.get("/dogrula", [&ctx](const Request& req, Response& res) {
    form_route(ctx, req, res);
  });
  ctx.post("/dogrula", [&ctx](const Request& req, Response& res) {
    submit_route(ctx, req, res);
  });
}

}  // namespace velmora::delivery
