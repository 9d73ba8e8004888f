// The console overlay's log ring: the last 2048 formatted lines of every
// logger, kept in memory for the console dialog to show.
#pragma once

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace rex {

class LogCaptureSink : public spdlog::sinks::base_sink<std::mutex> {
 public:
  static constexpr std::size_t kCapacity = 2048;  // must stay a power of two
  static constexpr std::uint64_t kIndexMask = kCapacity - 1;

  struct Entry {
    int level = spdlog::level::info;
    std::string logger;
    std::string text;
  };

  // What a reader sees at one moment: the valid lines oldest first, and how
  // many lines were ever written (to tell what arrived since it last looked).
  struct Snapshot {
    std::vector<Entry> lines;
    std::uint64_t sequence = 0;
  };

  LogCaptureSink() = default;
  ~LogCaptureSink() override = default;

  // Copies the valid lines under the ring lock.
  Snapshot Read() const { return ReadAfter(0); }

  // Copies the lines numbered above `after_sequence` that are still in the
  // ring (lines are numbered from 1 in the order written).
  Snapshot ReadAfter(std::uint64_t after_sequence) const {
    std::lock_guard lock(ring_mutex_);
    Snapshot snapshot;
    snapshot.sequence = sequence_;
    const std::uint64_t first_kept = sequence_ - count_ + 1;
    const std::uint64_t first = after_sequence + 1 > first_kept ? after_sequence + 1 : first_kept;
    for (std::uint64_t number = first; number <= sequence_; ++number) {
      const std::uint64_t age = sequence_ - number;  // 0 for the newest line
      snapshot.lines.push_back(ring_[(head_ - 1 - age) & kIndexMask]);
    }
    return snapshot;
  }

  // Number of lines ever written.
  std::uint64_t sequence() const {
    std::lock_guard lock(ring_mutex_);
    return sequence_;
  }

  // Ring position of the entry written next, and the number of valid ones.
  std::uint64_t head() const {
    std::lock_guard lock(ring_mutex_);
    return head_;
  }
  std::uint64_t count() const {
    std::lock_guard lock(ring_mutex_);
    return count_;
  }

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    std::string name(msg.logger_name.data(), msg.logger_name.size());
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::string text(formatted.data(), formatted.size());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
      text.pop_back();
    }
    // Formatting happens before the ring lock so readers wait only for the move.
    std::lock_guard lock(ring_mutex_);
    Entry& entry = ring_[head_];
    entry.level = static_cast<int>(msg.level);
    entry.logger = std::move(name);
    entry.text = std::move(text);
    head_ = (head_ + 1) & kIndexMask;
    if (count_ < kCapacity) {
      ++count_;
    }
    ++sequence_;
  }

  // The ring is memory only.
  void flush_() override {}

 private:
  std::array<Entry, kCapacity> ring_{};
  std::uint64_t head_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t sequence_ = 0;
  mutable std::mutex ring_mutex_;
};

}  // namespace rex
