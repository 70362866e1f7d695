// The one function through which every host (window, HTTP bridge) hands a page's call to
// the core, and the answer objects of docs/bridge.md.
//
// A host calls `Invoke` with the command's name and its arguments as JSON text and never
// waits for it: the core answers through `Reply`, exactly once, from any thread. `Invoke`
// must return at once (the window calls it on its main loop, so the work belongs on
// another thread), and may be called from several threads at a time (the HTTP bridge
// calls it from its request threads). The
// answer is the whole answer object as compact JSON text, {"resolve":VALUE} or
// {"reject":VALUE}; the host passes it to the page unchanged. Calls whose names begin with
// "host:" never reach `Invoke`: the host answers them itself (host_calls.hpp).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace velmora::platform {

using Reply = std::function<void(std::string answer_json)>;
using Invoke = std::function<void(std::string name, std::string args_json, Reply reply)>;

// The prefix of the host's own calls.
inline constexpr std::string_view kHostCallPrefix = "host:";

// {"resolve":VALUE}; `value_json` must be one JSON value.
[[nodiscard]] std::string resolve_answer(std::string_view value_json);
// {"reject":"MESSAGE"}, the message as a JSON string.
[[nodiscard]] std::string reject_answer(std::string_view message);

}  // namespace velmora::platform
