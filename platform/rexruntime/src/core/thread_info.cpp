// Thread ids, names and processor time from Linux: the thread list of /proc/self/task, each
// thread's processor-time clock, and names kept in full beside the system's 15-byte ones.
#include "rex/thread_info.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace rex::thread {
namespace {

namespace fs = std::filesystem;

// The system keeps this many bytes of a thread's name (16 with the terminating zero).
constexpr std::size_t kSystemNameLength = 15;

struct NameTable {
  std::mutex mutex;
  std::unordered_map<uint32_t, std::string> names;
};

// Never destroyed: threads may still name themselves or end while the process exits.
NameTable& Names() {
  static NameTable* table = new NameTable;
  return *table;
}

// Removes the thread's name when the thread ends, so that a later thread that gets the same id
// does not show it.
struct NameOwner {
  uint32_t thread_id = 0;
  ~NameOwner() {
    if (!thread_id) return;
    NameTable& table = Names();
    std::lock_guard lock(table.mutex);
    table.names.erase(thread_id);
  }
};
thread_local NameOwner name_owner;

std::string ReadFirstLine(const fs::path& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// The name every thread starts with: the executable's file name, as the system shortens it.
const std::string& ProgramSystemName() {
  static const std::string name = [] {
    std::error_code error;
    const fs::path exe = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : exe.filename().string().substr(0, kSystemNameLength);
  }();
  return name;
}

}  // namespace

uint32_t CurrentThreadId() { return static_cast<uint32_t>(gettid()); }

void SetCurrentThreadName(std::string_view name) {
  const uint32_t id = CurrentThreadId();
  {
    NameTable& table = Names();
    std::lock_guard lock(table.mutex);
    table.names[id] = std::string(name);
  }
  name_owner.thread_id = id;
  // Longer names are refused by the system, so it gets their start.
  const std::string system_name(name.substr(0, kSystemNameLength));
  pthread_setname_np(pthread_self(), system_name.c_str());
}

std::optional<std::vector<uint32_t>> ListProcessThreads() {
  std::error_code error;
  fs::directory_iterator it("/proc/self/task", error);
  if (error) return std::nullopt;
  std::vector<uint32_t> ids;
  for (const fs::directory_iterator end; it != end; it.increment(error)) {
    if (error) return std::nullopt;
    const std::string name = it->path().filename().string();
    uint32_t id = 0;
    const auto [last, parse_error] = std::from_chars(name.data(), name.data() + name.size(), id);
    if (parse_error == std::errc() && last == name.data() + name.size()) ids.push_back(id);
  }
  return ids;
}

std::optional<uint64_t> ThreadCpuTime(uint32_t thread_id) {
  // The kernel's processor-time clock of one thread (its scheduler clock, per thread): the id
  // inverted and shifted by three, with the clock bits 6. The kernel answers it only for
  // threads of the calling process.
  const auto clock = static_cast<clockid_t>((~thread_id << 3) | 6u);
  timespec time{};
  if (clock_gettime(clock, &time) != 0) return std::nullopt;
  return static_cast<uint64_t>(time.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(time.tv_nsec);
}

std::string ThreadName(uint32_t thread_id) {
  {
    NameTable& table = Names();
    std::lock_guard lock(table.mutex);
    if (auto it = table.names.find(thread_id); it != table.names.end()) return it->second;
  }
  const std::string system_name =
      ReadFirstLine(fs::path("/proc/self/task") / std::to_string(thread_id) / "comm");
  return system_name == ProgramSystemName() ? std::string() : system_name;
}

uint64_t TimestampNs() {
  timespec time{};
  clock_gettime(CLOCK_MONOTONIC, &time);
  return static_cast<uint64_t>(time.tv_sec) * 1'000'000'000u + static_cast<uint64_t>(time.tv_nsec);
}

}  // namespace rex::thread
