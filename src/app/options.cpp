/*
 * Turns the command line into an AppOptions in one left-to-right pass and holds the fixed texts
 * for usage and help. The first wrong argument ends the pass with an error, so a caller gets
 * either a complete set of options or a message. When an option is repeated, the later value
 * replaces the earlier one.
 */
#include "app/options.hpp"

#include <fmt/format.h>

#include <charconv>

#include "platform/http_bridge.hpp"

namespace velmora::app {

namespace {

std::optional<std::uint16_t> parse_port(std::string_view text) {
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "80a" stops at the "a" and leaves `end` short, while " 80" and
  // "-1" are refused by from_chars itself. 70000 fits an unsigned but not a port, so the range is
  // checked before the cast could wrap it; 0 passes.
  if (error != std::errc() || end != text.data() + text.size() || text.empty() || value > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string_view usage_text() {
  return "Kullanım: velmora [--headless] [--http-bridge=127.0.0.1:PORT] [--download-port PORT] "
         "[--version] [--help]";
}

std::string_view help_text() {
  return "Velmora: müşteri dosya teslim sistemi.\n"
         "\n"
         "Kullanım: velmora [SEÇENEK]...\n"
         "\n"
         "  (seçeneksiz)                      pencereyi açar; Velmora zaten çalışıyorsa\n"
         "                                    açık pencereyi öne getirir\n"
         "  --headless                        pencere açmadan çalışır (SIGTERM ile kapanır)\n"
         "  --http-bridge=127.0.0.1:PORT      sayfayı ve komutları tarayıcı testleri için\n"
         "                                    HTTP üzerinden sunar (PORT 0: boş bir port)\n"
         "  --download-port PORT              indirme sunucusu 19847 yerine PORT'ta dinler\n"
         "  --version                         sürümü yazar\n"
         "  --help                            bu yardımı yazar\n"
         "\n"
         "Veriler $XDG_DATA_HOME/Velmora klasöründe tutulur (varsayılan ~/.local/share/Velmora).\n";
}

// --help and --version only set their flag and the pass goes on, so "--help --foo" still fails.
Result<AppOptions> parse_options(std::span<const std::string_view> args) {
  AppOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--headless") {
      options.headless = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg.starts_with("--http-bridge=")) {
      auto port = platform::parse_bridge_address(arg.substr(arg.find('=') + 1));
      if (!port) return std::unexpected(port.error());
      options.http_bridge_port = *port;
    } else if (arg == "--download-port" || arg.starts_with("--download-port=")) {
      std::string_view value;
      // The separate form consumes the next argument here, so the loop does not meet "8080" again
      // as an unknown option. As the last argument it leaves `value` empty, which parse_port
      // refuses.
      if (arg.starts_with("--download-port=")) value = arg.substr(arg.find('=') + 1);
      else if (i + 1 < args.size()) value = args[++i];
      const auto port = parse_port(value);
      if (!port) return fail(fmt::format("Geçersiz indirme portu: \"{}\"", value));
      options.download_port = *port;
    } else {
      return fail(fmt::format("Bilinmeyen seçenek: \"{}\"", arg));
    }
  }
  return options;
}

}  // namespace velmora::app
