// The command table: the 78 commands the front end can invoke, fixed at build time. Each
// row gives the name, what it takes besides its keys (the shared state, the application
// handle), its keyed parameters in reading order, the form of its result and its body
// (synchronous, or asynchronous with the prefix of a failed hand-off). The rows live in
// command_table.cpp, in one place.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "commands/call.hpp"
#include "commands/params.hpp"

namespace velmora::commands {

enum class Mode { sync, async };

// What a row takes besides its keyed parameters.
enum class Takes { nothing, state, app, state_and_app };

enum class Shape { null, boolean, text, integer, text_or_null, record, list };

struct ResultForm {
  Shape shape;
  std::string_view record{};  // the record of a record or list result
};

struct Body {
  SyncBody sync = nullptr;
  AsyncBody async = nullptr;
  std::string_view prefix{};  // asynchronous rows: the hand-off failure prefix
};

struct CommandRow {
  std::string_view name;
  Takes takes;
  ParamList params;
  ResultForm result;
  Body body;

  [[nodiscard]] constexpr Mode mode() const { return body.async ? Mode::async : Mode::sync; }
  [[nodiscard]] constexpr bool takes_state() const {
    return takes == Takes::state || takes == Takes::state_and_app;
  }
  [[nodiscard]] bool pending() const;
};

[[nodiscard]] std::span<const CommandRow> command_table();

// The row of exactly this name (byte for byte), or none.
[[nodiscard]] const CommandRow* find_command(std::string_view name);

// The rows whose subsystem is not built yet, in table order. They decode their arguments
// and then answer "Komut henüz hazır değil: <name>".
[[nodiscard]] std::vector<std::string_view> pending_commands();

}  // namespace velmora::commands
