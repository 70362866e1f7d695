// The native dialogs a page may ask for (open, save, message box), and a double that
// answers from a queue the test fills.
#pragma once

#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velmora::platform {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot: "jpg"
};

struct OpenDialogOptions {
  bool directory = false;
  bool multiple = false;
  std::string title;
  std::vector<FileFilter> filters;
};

struct SaveDialogOptions {
  std::string default_path;  // a file name, or a path with its folder
  std::vector<FileFilter> filters;
};

struct MessageDialogOptions {
  std::string text;
  std::string title;
  bool warning = false;  // kind "warning"; else "info"
  bool with_cancel = false;
  // The labels the answer carries; `shown_*` are the texts on the buttons ("Tamam" and
  // "İptal" for the plain pair, the labels themselves when the page chose them).
  std::string ok_label = "Ok";
  std::string cancel_label = "Cancel";
  std::string shown_ok = "Tamam";
  std::string shown_cancel = "İptal";
};

// Receives the dialog's answer as the JSON value the page gets: a path, a list of paths or
// null (open, save), the chosen button's label (message).
using DialogAnswer = std::function<void(nlohmann::json value)>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void open(OpenDialogOptions options, DialogAnswer answer) = 0;
  virtual void save(SaveDialogOptions options, DialogAnswer answer) = 0;
  virtual void message(MessageDialogOptions options, DialogAnswer answer) = 0;
};

// Answers each dialog with the next queued value, or null when the queue is empty.
class QueuedDialogs final : public Dialogs {
 public:
  void push(nlohmann::json value);
  void open(OpenDialogOptions options, DialogAnswer answer) override;
  void save(SaveDialogOptions options, DialogAnswer answer) override;
  void message(MessageDialogOptions options, DialogAnswer answer) override;

 private:
  nlohmann::json next();
  std::mutex mutex_;
  std::deque<nlohmann::json> queue_;
};

}  // namespace velmora::platform
