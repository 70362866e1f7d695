// velmora: the studio program. See app/options.hpp for its command line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "app/options.hpp"
#include "app/run_app.hpp"
#include "core/version.hpp"
#include "platform/host.hpp"
#include "update/helper.hpp"

int main(int argc, char** argv) {
  velmora::app::end_on_early_exit_signals();
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  // The update helper: no lock, no database, nothing else of the program.
  if (!args.empty() && args.front() == velmora::update::kApplyUpdateFlag)
    return velmora::update::run_update_helper(std::span(args).subspan(1));
  auto options = velmora::app::parse_options(args);
  if (!options) {
    fmt::print(stderr, "{}\n{}\n", options.error().message, velmora::app::usage_text());
    return 2;
  }
  if (options->help) {
    fmt::print("{}", velmora::app::help_text());
    return 0;
  }
  if (options->version) {
    fmt::print("Velmora {}\n", velmora::kVersion);
    return 0;
  }
  const int status = velmora::app::run_app(*options);
  if (status == velmora::platform::kRestartRequested) {
    // A new start of the same program with the same arguments; the lock and every socket
    // close on exec, and the tunnel program ends with the spawning thread.
    std::fflush(nullptr);
    ::execv("/proc/self/exe", argv);
    std::perror("Velmora yeniden başlatılamadı");
    std::_Exit(1);
  }
  // Detached threads may still run; the process ends here without tearing down what they use.
  std::fflush(nullptr);
  std::_Exit(status);
}
