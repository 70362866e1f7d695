// The four tunnel programs: the order in which they are tried, the command line of each
// (all forwarding to the download server's port), and how each one's own output lines
// announce its public address.
//
// Tokens never go on a command line: cloudflared gets its named tunnel's token in
// TUNNEL_TOKEN, ngrok its authtoken in NGROK_AUTHTOKEN. No program is ever downloaded.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "platform/process.hpp"
#include "records/app_settings.hpp"
#include "links/public_address.hpp"

namespace velmora::tunnel {

enum class Provider { cloudflared, ngrok, bore, localtunnel };

// "cloudflared", "ngrok", "bore", "localtunnel": the TunnelStatus provider texts.
[[nodiscard]] std::string_view provider_name(Provider provider);
// The name shown to the studio: "Cloudflare", "ngrok", "bore", "localtunnel".
[[nodiscard]] std::string_view provider_label(Provider provider);

// One way of opening the tunnel: a provider, and for cloudflared whether it is the
// studio's named tunnel (token and fixed address) or a quick tunnel.
struct TunnelPlan {
  Provider provider;
  bool named = false;

  bool operator==(const TunnelPlan&) const = default;
};

// The order in which the programs are tried. "auto" (and any unknown choice): the named
// Cloudflare tunnel when one is configured, then bore (unless its relay is blocked on this
// network), a Cloudflare quick tunnel, ngrok (only with an authtoken), localtunnel. A
// chosen program goes first and the others of that order follow as fall-backs.
[[nodiscard]] std::vector<TunnelPlan> provider_order(const records::AppSettings& settings,
                                                     bool bore_blocked);

// Waits and pauses of the tunnel; tests shorten them.
struct TunnelTimings {
  std::chrono::milliseconds address_wait{30000};   // for a program to announce its address
  std::chrono::milliseconds check_wait{20000};     // for a new address to pass its check
  std::chrono::milliseconds check_pause{1000};     // between two checks of a new address
  std::chrono::milliseconds backoff_first{2000};   // before a died program is started again
  std::chrono::milliseconds backoff_max{60000};    // the back-off doubles up to this
  std::chrono::milliseconds health_every{60000};   // checks of the address while ready
  std::chrono::milliseconds tick{100};             // the supervisor's look at its flags
  std::chrono::milliseconds doh_timeout{3000};
};

// Where the tunnel meets the world: the local port, the folders, the public services.
// The program's own values by default; tests point them at fakes.
struct TunnelEnvironment {
  std::uint16_t local_port = 19847;
  std::filesystem::path data_dir;     // bore may lie here; ngrok's traffic policy goes here
  std::filesystem::path program_dir;  // a node_modules/.bin/lt next to the program
  std::string relay_host = std::string(links::kBoreRelayHost);
  std::string doh_url = "https://cloudflare-dns.com/dns-query";
  std::string ngrok_api = "http://127.0.0.1:4040";
  TunnelTimings timings;
  std::shared_ptr<platform::ProcessLauncher> launcher =
      std::make_shared<platform::SystemProcessLauncher>();
  // Called (on a thread of its own) with every new address that passed its check, after
  // it was stored: the renewal of stale customer links (refresh_all_links_to_base).
  std::function<void(const std::string& base)> on_new_address;
};

// A program ready to be started for one plan.
struct ProgramLaunch {
  TunnelPlan plan;
  platform::Command command;
  std::optional<std::string> fixed_address;  // the named tunnel's own address
  std::string bore_to;                       // the relay address bore was told to use
  std::vector<std::string> secrets;          // texts never to repeat from its output
};

// The command for `plan`, or a Turkish failure when its program is not installed or its
// configuration is missing. bore's relay is looked up over DNS-over-HTTPS first.
[[nodiscard]] Result<ProgramLaunch> plan_launch(const TunnelPlan& plan,
                                             const records::AppSettings& settings,
                                             const TunnelEnvironment& env);

// What one output line of the program tells: the public address it announced, or (the
// named tunnel) that it is connected, which makes its fixed address the one to check.
[[nodiscard]] std::optional<std::string> address_from_line(const ProgramLaunch& launch,
                                                           std::string_view line,
                                                           const TunnelEnvironment& env);

// The traffic policy that has ngrok add "ngrok-skip-browser-warning" to every request.
inline constexpr std::string_view kNgrokPolicy =
    "on_http_request:\n"
    "  - actions:\n"
    "      - type: add-headers\n"
    "        config:\n"
    "          headers:\n"
    "            ngrok-skip-browser-warning: \"1\"\n";

}  // namespace velmora::tunnel
