#include "tunnel/providers.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

#include "core/url.hpp"
#include "text/unicode.hpp"
#include "tunnel/doh.hpp"
#include "tunnel/settings_migration.hpp"
#include "tunnel/tools.hpp"

namespace velmora::tunnel {

namespace fs = std::filesystem;

namespace {

bool named_tunnel_configured(const records::AppSettings& s) {
  return !text::is_blank(s.cloudflared_token) && is_valid_cloudflared_url(s.cloudflared_url);
}

std::string local_url(const TunnelEnvironment& env) {
  return fmt::format("http://127.0.0.1:{}", env.local_port);
}

Result<fs::path> installed(std::string_view name, const std::optional<fs::path>& data_dir = std::nullopt) {
  if (auto path = find_tunnel_program(name, data_dir)) return *path;
  return fail(fmt::format("{} kurulu değil", name));
}

// The policy file in the data folder, readable by us alone.
Result<fs::path> write_ngrok_policy(const fs::path& data_dir) {
  const fs::path path = data_dir / "ngrok-policy.yml";
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << kNgrokPolicy;
    if (!out) return fail("ngrok ayar dosyası yazılamadı");
  }
  ::chmod(path.c_str(), 0600);
  return path;
}

// npm's global prefix without running npm: $NPM_CONFIG_PREFIX, else "prefix=" in the
// user's ~/.npmrc.
std::optional<fs::path> npm_global_prefix() {
  if (const char* prefix = std::getenv("NPM_CONFIG_PREFIX"); prefix && *prefix == '/') return fs::path(prefix);
  const char* home = std::getenv("HOME");
  if (!home || *home != '/') return std::nullopt;
  std::ifstream npmrc(fs::path(home) / ".npmrc");
  std::string line;
  while (std::getline(npmrc, line)) {
    std::string_view text = text::trim(line);
    if (!text.starts_with("prefix")) continue;
    text = text::trim(text.substr(6));
    if (!text.starts_with('=')) continue;
    std::string value(text::trim(text.substr(1)));
    if (value.starts_with("~/")) value = std::string(home) + value.substr(1);
    if (value.starts_with('/')) return fs::path(value);
  }
  return std::nullopt;
}

// localtunnel only when its `lt` is installed: next to the program, in the data folder, on
// the PATH (and the fixed folders), in npm's global prefix. npx is never run: it would ask
// the npm registry at every try and count a missing program as present.
Result<platform::Command> localtunnel_command(const TunnelEnvironment& env) {
  const std::string port = std::to_string(env.local_port);
  std::vector<fs::path> candidates;
  for (const fs::path& folder : {env.program_dir, env.data_dir}) {
    if (folder.empty()) continue;
    candidates.push_back(folder / "node_modules" / ".bin" / "lt");
    candidates.push_back(folder / "lt");
  }
  std::optional<fs::path> found;
  for (const fs::path& candidate : candidates)
    if (!found && is_executable_file(candidate)) found = candidate;
  if (!found) found = find_tunnel_program("lt");
  if (auto prefix = npm_global_prefix(); !found && prefix && is_executable_file(*prefix / "bin" / "lt"))
    found = *prefix / "bin" / "lt";
  if (!found) return fail("localtunnel kurulu değil");
  return platform::Command{found->string(), {"--port", port, "--local-host", "127.0.0.1"}};
}

// The text after `marker` up to the next white space, when the line holds the marker.
std::optional<std::string_view> word_after(std::string_view line, std::string_view marker) {
  const std::size_t at = line.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = line.substr(at + marker.size());
  rest = rest.substr(0, rest.find_first_of(" \t|\""));
  if (rest.empty()) return std::nullopt;
  return rest;
}

bool is_http_url(std::string_view text) {
  return text.starts_with("https://") || text.starts_with("http://");
}

}  // namespace

std::string_view provider_name(Provider provider) {
  switch (provider) {
    case Provider::cloudflared: return "cloudflared";
    case Provider::ngrok: return "ngrok";
    case Provider::bore: return "bore";
    case Provider::localtunnel: return "localtunnel";
  }
  return "";
}

std::string_view provider_label(Provider provider) {
  return provider == Provider::cloudflared ? "Cloudflare" : provider_name(provider);
}

std::vector<TunnelPlan> provider_order(const records::AppSettings& settings, bool bore_blocked) {
  std::vector<TunnelPlan> automatic;
  if (named_tunnel_configured(settings)) automatic.push_back({Provider::cloudflared, true});
  if (!bore_blocked) automatic.push_back({Provider::bore});
  automatic.push_back({Provider::cloudflared, false});
  if (!text::is_blank(settings.ngrok_authtoken)) automatic.push_back({Provider::ngrok});
  automatic.push_back({Provider::localtunnel});

  const std::string chosen = text::to_lower(text::trim(settings.tunnel_provider));
  std::optional<TunnelPlan> first;
  if (chosen == "cloudflared") first = TunnelPlan{Provider::cloudflared, named_tunnel_configured(settings)};
  else if (chosen == "ngrok") first = TunnelPlan{Provider::ngrok};
  else if (chosen == "bore") first = TunnelPlan{Provider::bore};
  else if (chosen == "localtunnel") first = TunnelPlan{Provider::localtunnel};
  if (!first) return automatic;
  std::vector<TunnelPlan> order{*first};
  for (const TunnelPlan& plan : automatic)
    if (plan != *first) order.push_back(plan);
  return order;
}

Result<ProgramLaunch> plan_launch(const TunnelPlan& plan, const records::AppSettings& settings,
                               const TunnelEnvironment& env) {
  ProgramLaunch launch{.plan = plan};
  const std::string port = std::to_string(env.local_port);
  switch (plan.provider) {
    case Provider::cloudflared: {
      auto program = installed("cloudflared");
      if (!program) return std::unexpected(program.error());
      if (plan.named) {
        const std::string token(text::trim(settings.cloudflared_token));
        launch.command = {program->string(), {"tunnel", "--no-autoupdate", "run"}, {{"TUNNEL_TOKEN", token}}};
        launch.fixed_address = normalize_public_base_url(settings.cloudflared_url);
        launch.secrets.push_back(token);
      } else {
        launch.command = {program->string(), {"tunnel", "--no-autoupdate", "--url", local_url(env)}};
      }
      break;
    }
    case Provider::ngrok: {
      const std::string token(text::trim(settings.ngrok_authtoken));
      if (token.empty()) return fail("ngrok için authtoken girilmemiş");
      auto program = installed("ngrok");
      if (!program) return std::unexpected(program.error());
      auto policy = write_ngrok_policy(env.data_dir);
      if (!policy) return std::unexpected(policy.error());
      launch.command = {program->string(),
                      {"http", port, "--log", "stdout", "--log-format", "logfmt",
                       "--traffic-policy-file", policy->string()},
                      {{"NGROK_AUTHTOKEN", token}}};
      launch.secrets.push_back(token);
      break;
    }
    case Provider::bore: {
      auto program = installed("bore", env.data_dir);
      if (!program) return std::unexpected(program.error());
      launch.bore_to = env.relay_host;
      if (!is_ip_address(env.relay_host)) {
        const auto found = resolve_with_doh(env.doh_url, env.relay_host, env.timings.doh_timeout);
        if (!found.empty()) launch.bore_to = found.front();
      }
      launch.command = {program->string(), {"local", port, "--to", launch.bore_to}};
      break;
    }
    case Provider::localtunnel: {
      auto command = localtunnel_command(env);
      if (!command) return std::unexpected(command.error());
      launch.command = std::move(*command);
      break;
    }
  }
  return launch;
}

std::optional<std::string> address_from_line(const ProgramLaunch& launch, std::string_view line,
                                             const TunnelEnvironment& env) {
  switch (launch.plan.provider) {
    case Provider::cloudflared: {
      if (launch.fixed_address) {
        if (line.find("Registered tunnel connection") != std::string_view::npos) return launch.fixed_address;
        return std::nullopt;
      }
      // The quick tunnel's address stands alone in a framed box: "|  https://...  |".
      auto url = word_after(line, "|  ");
      if (url && is_http_url(*url)) return std::string(*url);
      return std::nullopt;
    }
    case Provider::ngrok: {
      auto url = word_after(line, " url=");
      if (url && is_http_url(*url)) return std::string(*url);
      return std::nullopt;
    }
    case Provider::bore: {
      // "listening at bore.pub:43210"; when we named the relay by its looked-up address,
      // customers get its host name.
      auto at = word_after(line, "listening at ");
      if (!at) return std::nullopt;
      const std::size_t colon = at->rfind(':');
      if (colon == std::string_view::npos) return std::nullopt;
      std::string_view host = at->substr(0, colon);
      if (host == launch.bore_to && launch.bore_to != env.relay_host) host = env.relay_host;
      return fmt::format("http://{}:{}", host, at->substr(colon + 1));
    }
    case Provider::localtunnel: {
      auto url = word_after(line, "your url is: ");
      if (url && is_http_url(*url)) return std::string(*url);
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace velmora::tunnel
