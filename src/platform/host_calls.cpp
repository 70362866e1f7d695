#include "platform/host_calls.hpp"

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "platform/file_access.hpp"

namespace velmora::platform {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string text_of(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool flag_of(const json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

std::vector<FileFilter> filters_of(const json& args) {
  std::vector<FileFilter> filters;
  auto list = args.find("filters");
  if (list == args.end() || !list->is_array()) return filters;
  for (const json& entry : *list) {
    if (!entry.is_object()) continue;
    FileFilter filter{text_of(entry, "name"), {}};
    if (auto exts = entry.find("extensions"); exts != entry.end() && exts->is_array())
      for (const json& ext : *exts)
        if (ext.is_string()) filter.extensions.push_back(ext.get<std::string>());
    filters.push_back(std::move(filter));
  }
  return filters;
}

MessageDialogOptions message_of(const json& args) {
  MessageDialogOptions options;
  options.text = text_of(args, "text");
  options.title = text_of(args, "title");
  options.warning = text_of(args, "kind") == "warning";
  auto buttons = args.find("buttons");
  if (buttons == args.end()) return options;
  if (buttons->is_string() && buttons->get<std::string>() == "okcancel") {
    options.with_cancel = true;
  } else if (buttons->is_object()) {
    options.with_cancel = true;
    std::string ok = text_of(*buttons, "ok"), cancel = text_of(*buttons, "cancel");
    if (!ok.empty()) options.ok_label = options.shown_ok = ok;
    if (!cancel.empty()) options.cancel_label = options.shown_cancel = cancel;
  }
  return options;
}

DialogAnswer answer_with(Reply reply) {
  return [reply = std::move(reply)](json value) {
    reply(resolve_answer(value.dump(-1, ' ', false, json::error_handler_t::replace)));
  };
}

// Runs one opener call off the caller's thread and answers null or its failure.
void run_opener(std::function<Status()> call, Reply reply) {
  std::thread([call = std::move(call), reply = std::move(reply)] {
    Status status = call();
    reply(status ? resolve_answer("null") : reject_answer(status.error().message));
  }).detach();
}

}  // namespace

HostCalls::HostCalls(std::shared_ptr<Dialogs> dialogs, std::shared_ptr<Opener> opener,
                     HostGrants grants, std::function<void()> exit)
    : dialogs_(std::move(dialogs)),
      opener_(std::move(opener)),
      grants_(std::move(grants)),
      exit_(std::move(exit)) {}

void HostCalls::handle(std::string_view name, std::string_view args_json, Reply reply) const {
  json args = json::parse(args_json, nullptr, false);
  if (!args.is_object()) args = json::object();
  std::string_view call = name.substr(std::min(name.size(), kHostCallPrefix.size()));
  if (std::find(grants_.calls.begin(), grants_.calls.end(), name) == grants_.calls.end())
    call = {};  // not granted: refused like a call the host does not know

  if (call == "dialog_open") {
    dialogs_->open({flag_of(args, "directory"), flag_of(args, "multiple"), text_of(args, "title"),
                    filters_of(args)},
                   answer_with(std::move(reply)));
  } else if (call == "dialog_save") {
    dialogs_->save({text_of(args, "defaultPath"), filters_of(args)}, answer_with(std::move(reply)));
  } else if (call == "dialog_message") {
    dialogs_->message(message_of(args), answer_with(std::move(reply)));
  } else if (call == "open_url") {
    std::string url = text_of(args, "url");
    if (!url_allowed(url, grants_.url_patterns)) return reply(reject_answer(kUrlRefused));
    run_opener([opener = opener_, url] { return opener->open_url(url); }, std::move(reply));
  } else if (call == "open_path" || call == "reveal_path") {
    auto path = resolve_inside(text_of(args, "path"), grants_.opener_folders, kPathRefused);
    if (!path) return reply(reject_answer(path.error().message));
    bool reveal = call == "reveal_path";
    run_opener(
        [opener = opener_, path = *path, reveal] {
          return reveal ? opener->reveal_path(path) : opener->open_path(path);
        },
        std::move(reply));
  } else if (call == "unlisten") {
    reply(resolve_answer("null"));
  } else if (call == "exit" && exit_) {
    // Answered first: the page learns that the end is on its way before it comes.
    reply(resolve_answer("null"));
    exit_();
  } else {
    reply(reject_answer(fmt::format("Bilinmeyen pencere çağrısı: {}", name)));
  }
}

}  // namespace velmora::platform
