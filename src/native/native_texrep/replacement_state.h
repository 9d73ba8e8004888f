// The state behind IsActive and Find: the index of the replacement folder and the images decoded
// from it, under one lock. The process has one (made on first use, destroyed at exit); tests make
// their own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "native_texrep.h"

namespace tw::native::texrep {

class ReplacementState {
 public:
  // As the free functions of the same names, for this state.
  bool IsActive();
  const Replacement* Find(std::uint64_t key, const GuestDecode& decode_guest);

 private:
  struct IndexEntry {
    std::filesystem::path path;
    bool overlay = false;
  };

  // Fills the index from the folder that texture_path names (or "textures" beside the
  // executable), unless texture_replacement is "0" or "false".
  void ScanLocked();
  // Decodes the key's file (and composites an overlay); null, after a warning, when it fails.
  std::unique_ptr<Replacement> MakeLocked(const IndexEntry& entry, const GuestDecode& decode_guest);

  std::mutex lock_;
  bool scanned_ = false;
  std::unordered_map<std::uint64_t, IndexEntry> index_;
  // Null for a key whose file could not be used; entries are never removed.
  std::unordered_map<std::uint64_t, std::unique_ptr<Replacement>> cache_;
};

// The process's state.
ReplacementState& ProcessReplacementState();

}  // namespace tw::native::texrep
