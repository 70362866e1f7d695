#include "platform/dialogs.hpp"

namespace velmora::platform {

void QueuedDialogs::push(nlohmann::json value) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(value));
}

nlohmann::json QueuedDialogs::next() {
  std::lock_guard lock(mutex_);
  if (queue_.empty()) return nullptr;
  nlohmann::json value = std::move(queue_.front());
  queue_.pop_front();
  return value;
}

void QueuedDialogs::open(OpenDialogOptions, DialogAnswer answer) { answer(next()); }
void QueuedDialogs::save(SaveDialogOptions, DialogAnswer answer) { answer(next()); }
void QueuedDialogs::message(MessageDialogOptions, DialogAnswer answer) { answer(next()); }

}  // namespace velmora::platform
