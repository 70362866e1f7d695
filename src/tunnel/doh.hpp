// The DNS-over-HTTPS lookup of bore's relay: its addresses as a resolver outside the
// internet provider's own DNS sees them, so that a provider that answers with its block
// server is bypassed when connecting and recognised when checking.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::tunnel {

// True for an IPv4 or IPv6 address text.
[[nodiscard]] bool is_ip_address(std::string_view text);

// The addresses (A records) of `host` from the resolver at `resolver_url` (its JSON interface,
// "application/dns-json"), in the order of its answer. Only answer data that is an IP
// address counts (a CNAME's target does not); an unreadable answer, or no answer within
// `timeout`, gives none.
[[nodiscard]] std::vector<std::string> resolve_with_doh(std::string_view resolver_url,
                                                        std::string_view host,
                                                        std::chrono::milliseconds timeout);

}  // namespace velmora::tunnel
