// The conversation guards of the shared state: one message of a sender at a time, and
// one hand-over of a session at a time.
//
// A sender's lock is keyed by the channel and the sender as the session stores it
// (normalize_sender). The inbound entry and the verification form hold it for the whole
// message, so that a code checked in the chat and on the form at once, or two messages of
// one customer, never interleave, and replies to one sender leave in order. It is never
// taken while the database lock is held. A waiter gives up after `wait` (120 s).
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace velmora::verification {

inline constexpr std::chrono::milliseconds kSenderWait{120'000};

class ConversationGuards {
  struct Entry {
    std::timed_mutex mutex;
    int users = 0;
  };

 public:
  explicit ConversationGuards(std::chrono::milliseconds wait = kSenderWait) : wait_(wait) {}
  ConversationGuards(const ConversationGuards&) = delete;
  ConversationGuards& operator=(const ConversationGuards&) = delete;

  // Held for one sender until it goes.
  class SenderLock {
   public:
    SenderLock(SenderLock&& other) noexcept
        : guards_(std::exchange(other.guards_, nullptr)), key_(std::move(other.key_)) {}
    SenderLock& operator=(SenderLock&&) = delete;
    ~SenderLock();

   private:
    friend class ConversationGuards;
    SenderLock(ConversationGuards* guards, std::string key) : guards_(guards), key_(std::move(key)) {}
    ConversationGuards* guards_;
    std::string key_;
  };

  // Waits up to the bound for the sender; nothing when it stayed busy.
  [[nodiscard]] std::optional<SenderLock> lock_sender(std::string_view channel, std::string_view stored_sender);

  // Marks a session as being handed over; false when it already is.
  [[nodiscard]] bool begin_handover(std::string_view session_id);
  void end_handover(std::string_view session_id);

 private:
  void release(const std::string& key);

  const std::chrono::milliseconds wait_;
  std::mutex mutex_;  // guards both containers
  std::map<std::string, std::shared_ptr<Entry>, std::less<>> senders_;
  std::set<std::string, std::less<>> handovers_;
};

// Ends a hand-over mark when it goes.
class HandoverMark {
 public:
  HandoverMark(ConversationGuards& guards, std::string session_id)
      : guards_(guards), session_id_(std::move(session_id)), held_(guards.begin_handover(session_id_)) {}
  ~HandoverMark() {
    if (held_) guards_.end_handover(session_id_);
  }
  HandoverMark(const HandoverMark&) = delete;
  HandoverMark& operator=(const HandoverMark&) = delete;
  [[nodiscard]] bool held() const { return held_; }

 private:
  ConversationGuards& guards_;
  std::string session_id_;
  bool held_;
};

}  // namespace velmora::verification
