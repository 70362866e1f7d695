// Public addresses of the tunnel services: the host names of the localtunnel service and
// of bore's public relay, the customer form of a bore address, which addresses may go to
// customers, and how an internet provider's block page reads.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace velmora::links {

// The localtunnel service's two host names (the short one first).
inline constexpr std::array<std::string_view, 2> kLocaltunnelHosts = {"loca.lt", "localtunnel.me"};
// The host name of bore's public relay.
inline constexpr std::string_view kBoreRelayHost = "bore.pub";

// True when the address holds either localtunnel host name (plain, case-sensitive).
[[nodiscard]] bool is_localtunnel_url(std::string_view address);

// True when the lower-cased address holds the bore relay's host name.
[[nodiscard]] bool is_bore_relay_url(std::string_view address);

// The address as a customer's browser must use it, without a trailing "/": a missing
// scheme becomes "https://", and an address on bore's relay (which forwards plain TCP)
// becomes "http://bore.pub:<port>" whatever scheme it had.
//   "bore.pub:4242"         -> "http://bore.pub:4242"
//   "https://bore.pub:4242" -> "http://bore.pub:4242"
//   "abc.trycloudflare.com" -> "https://abc.trycloudflare.com"
[[nodiscard]] std::string customer_bore_url(std::string_view address);

// True when the address may be handed to customers: it begins with "http://" or
// "https://", names neither "localhost" nor "127.0.0.1", and is not on localtunnel.
[[nodiscard]] bool is_customer_suitable_url(std::string_view address);

// True when a page's body reads as a Turkish internet provider's block notice (a court or
// authority order under law 5651) rather than as anything our server or a relay says.
[[nodiscard]] bool looks_like_block_page(std::string_view body);

}  // namespace velmora::links
