// What the page reads when a command fails: the one step of the dispatcher that turns a
// failure into its answer. A failure from below the commands (SQLite, the C library)
// whose kind has a Turkish sentence reaches the page as that sentence, the command's own
// for the kind first, and its text from below goes to stderr as "<command>: <detail>".
// The program's own failures pass unchanged. The program's sentences, and the rows that
// pass the step so far, are the tables of error_texts.cpp.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace velmora::commands {

// The sentence of a kind. "{}" in it stands for the text from below, where the page must
// keep it (a text a peer is known by).
struct KindSentence {
  ErrorKind kind;
  std::string_view sentence;
};

// A command's own sentence for a kind.
struct CommandSentence {
  std::string_view command;
  ErrorKind kind;
  std::string_view sentence;
};

struct ErrorTexts {
  std::span<const KindSentence> kinds;
  std::span<const CommandSentence> commands;
  std::span<const std::string_view> worded_rows;  // the rows whose failures from below are worded
};

// The program's tables.
[[nodiscard]] const ErrorTexts& error_texts();

[[nodiscard]] std::string answer_text(std::string_view command, const Error& error,
                                      const ErrorTexts& texts = error_texts());

}  // namespace velmora::commands
