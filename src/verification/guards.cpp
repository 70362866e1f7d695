/*
 * Lets one message per sender and one hand-over per session run at a time, with the bookkeeping in
 * memory under one briefly held mutex. lock_sender counts itself in as a user of the sender's
 * entry before it waits; a timeout or the lock's destructor counts it out. The last user removes
 * the entry, so the map holds only senders in use.
 */
#include "verification/guards.hpp"

#include <utility>

namespace velmora::verification {

ConversationGuards::SenderLock::~SenderLock() {
  if (guards_) guards_->release(key_);
}

std::optional<ConversationGuards::SenderLock> ConversationGuards::lock_sender(std::string_view channel,
                                                                             std::string_view stored_sender) {
  std::string key;
  key.reserve(channel.size() + 1 + stored_sender.size());
  key.append(channel).push_back('\n');
  key.append(stored_sender);
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    auto& slot = senders_[key];
    if (!slot) slot = std::make_shared<Entry>();
    ++slot->users;
    entry = slot;
  }
  // The wait runs without mutex_, because the holder needs mutex_ in release to unlock the entry.
  if (entry->mutex.try_lock_for(wait_)) return SenderLock(this, std::move(key));
  std::lock_guard lock(mutex_);
  if (--entry->users == 0) senders_.erase(key);
  return std::nullopt;
}

void ConversationGuards::release(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto it = senders_.find(key);
  if (it == senders_.end()) return;
  // Unlocking comes before the erase, which may destroy the mutex.
  it->second->mutex.unlock();
  if (--it->second->users == 0) senders_.erase(it);
}

bool ConversationGuards::begin_handover(std::string_view session_id) {
  std::lock_guard lock(mutex_);
  return handovers_.emplace(session_id).second;
}

void ConversationGuards::end_handover(std::string_view session_id) {
  std::lock_guard lock(mutex_);
  if (const auto it = handovers_.find(session_id); it != handovers_.end()) handovers_.erase(it);
}

}  // namespace velmora::verification
