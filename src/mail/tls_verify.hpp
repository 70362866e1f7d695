// Checking a TLS server's certificate ourselves, for the IMAP client (libetpan does not):
// the chain the server sent, against the system's CA store or, in tests, the one CA file
// named by VELMORA_TEST_CA_FILE, for a TLS server, and the leaf made out to the host name
// or IP address we connected to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace velmora::mail {

// True when `host` is an IPv4 or IPv6 address literal (no SNI is sent for those).
[[nodiscard]] bool is_ip_literal(std::string_view host);

// `chain` holds the DER certificates as the server sent them, its own first. The failure
// is a Turkish reason ("sertifikanın süresi dolmuş", ...); OpenSSL's words go to stderr.
[[nodiscard]] Status verify_server_certificate(const std::vector<std::string>& chain,
                                               std::string_view host);

}  // namespace velmora::mail
