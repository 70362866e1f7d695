// The message a desktop user sees when the program cannot start: a modal GTK error dialog
// of its own (there is no window yet), shown until it is closed.
#pragma once

#include <string>

namespace velmora::platform {

// Shows `text` under `title` with one "Tamam" button and waits until it is closed. False
// at once when there is no display to show it on.
bool show_error_dialog(const std::string& title, const std::string& text);

}  // namespace velmora::platform
