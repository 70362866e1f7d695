// The command line of `velmora`:
//   velmora                              the window
//   velmora --headless                   the same core without a window (ends on SIGTERM)
//   velmora --http-bridge=127.0.0.1:PORT the page and the commands over HTTP for browser
//                                        tests (PORT 0: a free port, printed on stdout)
//   velmora --download-port P            the download server on port P instead of 19847
//                                        (0: a free port; for tests)
//   velmora --version                    prints "Velmora 0.1.16"
//   velmora --help                       prints the usage
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmora::app {

struct AppOptions {
  bool headless = false;
  bool version = false;
  bool help = false;
  std::optional<int> http_bridge_port;
  std::optional<std::uint16_t> download_port;
};

// Reads the arguments after the program name; a wrong one fails with a usage text.
[[nodiscard]] Result<AppOptions> parse_options(std::span<const std::string_view> args);

// The usage line printed with a wrong argument.
[[nodiscard]] std::string_view usage_text();
// What --help prints: every option with a line on what it does.
[[nodiscard]] std::string_view help_text();

}  // namespace velmora::app
