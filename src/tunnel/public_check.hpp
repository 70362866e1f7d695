// Checking a public address: is it our own download server, reached from the internet?
// Every check sends a fresh nonce to "/health" and accepts only an answer that carries
// the proof keyed with our download_secret (delivery/health.hpp): a server that answers
// "Velmora OK" without it is somebody else's installation. Network requests; no lock.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "tunnel/tunnel_state.hpp"

namespace velmora::tunnel {

inline constexpr std::chrono::milliseconds kHealthTimeout{8000};

enum class Probe {
  ours,     // our own server answered with the right proof
  failed,   // no answer, another answer, or no proof
  blocked,  // an address on bore's relay answered by an internet provider's block page
};

// True when the download server answers on `base` ("scheme://host[:port]") with a valid
// proof for `secret`.
[[nodiscard]] bool check_public_url_health(std::string_view base, std::string_view secret,
                                           std::chrono::milliseconds timeout = kHealthTimeout);

// True when the page at `address` reads as an internet provider's block notice.
[[nodiscard]] bool is_isp_block_page(std::string_view address,
                                     std::chrono::milliseconds timeout = kHealthTimeout);

// The address in its customer form (customer_bore_url), then the health check; an address
// on bore's relay that fails it is looked at once more for a block page.
[[nodiscard]] Probe probe_public_address(std::string_view address, std::string_view secret);

// probe_public_address(...) == Probe::ours.
[[nodiscard]] bool probe_public_link(std::string_view address, std::string_view secret);

// Makes a stored address the tunnel's current one when it is suitable for customers and
// passes probe_public_link: running and ready, no error, "Hazır — müşteri linkleri
// çalışır", the ready flag set, and the event sent. An address that fails writes one line
// to stderr; an empty or unsuitable one does nothing. Answers whether it was adopted.
bool adopt_stored_public_url(TunnelState& tunnel, std::string_view address,
                             std::string_view secret, const AppEvents& app = {});

}  // namespace velmora::tunnel
