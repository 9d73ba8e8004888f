// Diagnostic hooks: the physics middleware's error stream and the sound-effect cues in the log,
// and the per-frame draw mix with the origin of the graphics objects the game binds.
#include "tarnwell_hooks/diagnostics.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "process_reset.h"
#include "rex/flag_glue.h"
#include "rex/stats.h"
#include "tarnwell_hooks/hook_support.h"

// Counts what the game reports and draws, and turns those counts into log lines. Physics reports
// are read from guest memory, counted by text and logged at a rate set by that count, while sound
// cues go straight to the log. The draw hooks add to atomic counters, and the create hooks record
// object addresses that the bind hooks later look up. The frame-end hook reports both after 60
// frames. Drawing and origins depend on tw_draw_mix_log, which has to be on when an object is
// created for its binds to count as hits.
REX_FLAG_BOOL(tw_physx_log, true, "TW1",
              "Write PhysX error-stream messages (invalid parameters, skipped calls, "
              "out-of-memory, asserts) into the log: the first 5 of each distinct text, then "
              "every 100th, with a running count");
REX_FLAG_BOOL(tw_audio_cue_log, false, "TW1",
              "Log every sound-effect cue the game triggers through its SE wrapper (cue id, "
              "engine, arguments); the frame number in the line pattern shows which update fired "
              "it");
REX_FLAG_BOOL(tw_draw_mix_log, false, "TW1",
              "Log the per-frame mix of DrawVerticesUP / DrawVertices / DrawIndexedVertices calls "
              "(counts, vertices, immediate bytes, primitive types) every 60 frames");

namespace {

// Bounds for guest strings in bytes. A longer text is cut here, so two reports that differ only
// past byte 1024 are counted as one text.
constexpr uint32_t kLongestReport = 1024;
constexpr uint32_t kLongestFileName = 256;
// Code of a plain print of the game, logged without file and line.
constexpr uint32_t kPhysXPrint = 208;
// A text is logged at its first five reports, then at every hundredth.
constexpr uint32_t kReportsLoggedEach = 5;
constexpr uint32_t kReportLogInterval = 100;
// The counts keep this many distinct texts; texts first seen after that share one count, so a
// game that formats numbers into its messages cannot grow the map without end.
constexpr size_t kCountedTexts = 4096;

constexpr uint32_t kReportFrames = 60;
constexpr uint32_t kPrimitiveSlots = 16;
// The origin map keeps this many objects, which keeps its memory bounded over a long session.
// Once it has turned one away, a bind of an object it does not hold may be of one created
// correctly: such binds are counted as untracked, not as misses.
constexpr size_t kTaggedObjects = 1 << 18;
constexpr uint32_t kLoggedMisses = 12;

// The values index hits and misses directly, so they must stay below 4; slot 0 of those arrays is
// left unused.
enum Kind : uint32_t { kVertexBuffer = 1, kIndexBuffer = 2, kTexture = 3 };

std::mutex physx_mutex;
std::unordered_map<std::string, uint32_t> physx_counts;
uint32_t physx_shared_count = 0;  // texts beyond kCountedTexts
uint32_t physx_total = 0;

// Totals since the last report. Each counter is atomic by itself but the group is not read as one
// snapshot, so a draw running alongside the report can have its call in one window and its
// vertices in the next.
struct DrawMix {
  std::atomic<uint64_t> up_calls{0}, up_vertices{0}, up_bytes{0};
  std::atomic<uint64_t> dv_calls{0}, dv_vertices{0};
  std::atomic<uint64_t> div_calls{0}, div_indices{0};
  std::array<std::atomic<uint64_t>, kPrimitiveSlots> primitives{};
  std::atomic<uint32_t> frames{0};
};
DrawMix draw_mix;

// The map and turned_away share the mutex because a bind has to see both as they were at one
// moment; the counters are atomics, so they can be raised after the lock is released.
struct ResourceOrigins {
  std::mutex mutex;
  std::unordered_map<uint32_t, uint32_t> kinds;  // guarded by mutex
  bool turned_away = false;                      // guarded by mutex: an object was not recorded
  std::array<std::atomic<uint64_t>, 4> hits{};   // by kind 1 to 3
  std::array<std::atomic<uint64_t>, 4> misses{};
  std::atomic<uint64_t> untracked{0};
  std::atomic<uint32_t> misses_logged{0};
};
ResourceOrigins origins;

const char* PhysXCodeName(uint32_t code) {
  switch (code) {
    case 0:
      return "no-error";
    case 1:
      return "invalid-parameter";
    case 2:
      return "invalid-operation";
    case 4:
      return "out-of-memory";
    case 8:
      return "internal-error";
    case 100:
      return "assertion";
    case 107:
      return "assert-violation";
    case 108:
      return "db-warning";
    case 109:
      return "db-info";
    default:
      return "code";
  }
}

// The guest's text at address, up to its zero byte or `longest` bytes (or the end of what is
// mapped).
std::string ReadGuestString(uint32_t address, uint32_t longest) {
  if (address == 0) return "(null)";
  const auto memory = tarnwell::hooks::GuestMemory::Get();
  const uint32_t mapped = memory ? memory->MappedLength(address, longest) : 0;
  if (mapped == 0) return "(bad ptr)";
  const auto* text = reinterpret_cast<const char*>(memory->HostByte(address));
  // The mapped length limits the scan, so a text without a zero byte does not run past the mapped
  // bytes.
  return std::string(text, strnlen(text, mapped));
}

// The report's count of its text, counting it; and whether the texts just filled the map.
uint32_t CountReport(const std::string& text, uint32_t& total, bool& map_filled) {
  std::lock_guard lock(physx_mutex);
  total = ++physx_total;
  // A known text is found before the size check, so the texts already held keep their own counts
  // after the map is full.
  if (auto it = physx_counts.find(text); it != physx_counts.end()) return ++it->second;
  if (physx_counts.size() < kCountedTexts) {
    physx_counts.emplace(text, 1);
    // True only for the insertion that brings the map to 4096 entries. Entries are not removed
    // outside the test reset, so the caller's warning comes once.
    map_filled = physx_counts.size() == kCountedTexts;
    return 1;
  }
  // Past the limit the caller gets the shared count, so its logging rule applies to the late texts
  // as a group: a new text that brings the shared count to 37 is not logged.
  return ++physx_shared_count;
}

void CountPrimitive(uint32_t primitive_type) {
  // Type 4 goes to slot 4 and type 20 to slot 15, the last one, so a large value cannot index past
  // the array.
  draw_mix.primitives[std::min(primitive_type, kPrimitiveSlots - 1)].fetch_add(1);
}

void TagResourceOrigin(uint32_t address, uint32_t kind) {
  if (address == 0) return;
  std::lock_guard lock(origins.mutex);
  // An address may come up again for a later object, so an existing entry takes the new kind and
  // uses no further room.
  if (auto it = origins.kinds.find(address); it != origins.kinds.end()) {
    it->second = kind;
    return;
  }
  if (origins.kinds.size() < kTaggedObjects) {
    origins.kinds.emplace(address, kind);
  } else if (!origins.turned_away) {
    origins.turned_away = true;
    TW_HOOK_WARN(
        "Resource origin: {} objects tagged; later ones are not recorded, and binds of objects "
        "not recorded count as untracked",
        kTaggedObjects);
  }
}

// Sorts a bind into hit, untracked or miss. Presence of the address alone makes a hit: the
// recorded kind is not compared, and the count goes to the kind being bound.
void ResCheck(uint32_t address, uint32_t kind, const char* label) {
  if (address == 0) return;
  bool found;
  bool turned_away;
  {
    // The lock covers just the lookup; the counting, guest memory reads and logging below run
    // without it, so threads that create objects are not held up by them.
    std::lock_guard lock(origins.mutex);
    found = origins.kinds.count(address) != 0;
    turned_away = origins.turned_away;
  }
  if (found) {
    origins.hits[kind].fetch_add(1);
    return;
  }
  if (turned_away) {
    origins.untracked.fetch_add(1);
    return;
  }
  origins.misses[kind].fetch_add(1);
  // fetch_add returns the value before the addition, so misses 1 to 12 go on to the log and the
  // thirteenth stops here, already counted above.
  if (origins.misses_logged.fetch_add(1) >= kLoggedMisses) return;
  const auto memory = tarnwell::hooks::GuestMemory::Get();
  const uint32_t header0 = memory ? memory->Load32(address).value_or(0) : 0;
  const uint32_t header1 = memory ? memory->Load32(address + 4).value_or(0) : 0;
  TW_HOOK_INFO(
      "Resource origin: {} object {:08X} was NOT created through the XDK Create entry (hdr "
      "{:08X} {:08X})",
      label, address, header0, header1);
}

void TWResourceOriginReport() {
  size_t tagged;
  bool turned_away;
  {
    std::lock_guard lock(origins.mutex);
    tagged = origins.kinds.size();
    turned_away = origins.turned_away;
  }
  if (!tarnwell::hooks::CoreLogs(spdlog::level::info)) return;
  uint64_t hits[4], misses[4];
  for (uint32_t kind = kVertexBuffer; kind <= kTexture; ++kind) {
    hits[kind] = origins.hits[kind].exchange(0);
    misses[kind] = origins.misses[kind].exchange(0);
  }
  const uint64_t untracked = origins.untracked.exchange(0);
  TW_HOOK_INFO(
      "Resource origin (60 frames): tagged objects {} | vb hit {} miss {} | ib hit {} miss {} | "
      "tex hit {} miss {}{}",
      tagged, hits[kVertexBuffer], misses[kVertexBuffer], hits[kIndexBuffer], misses[kIndexBuffer],
      hits[kTexture], misses[kTexture],
      turned_away ? fmt::format(" | untracked {}", untracked) : std::string());
}

// Averages over the window and clears the counter for the next one: 90 calls in 60 frames give
// 1.5. A second call for the same counter in one report would find it emptied.
double PerFrame(std::atomic<uint64_t>& counter) {
  return double(counter.exchange(0)) / kReportFrames;
}

}  // namespace

void tarnwell::hooks::ResetDiagnosticsForTesting() {
  {
    std::lock_guard lock(physx_mutex);
    physx_counts.clear();
    physx_shared_count = 0;  // the total goes on, as the statistic it feeds does
  }
  for (std::atomic<uint64_t>* counter :
       {&draw_mix.up_calls, &draw_mix.up_vertices, &draw_mix.up_bytes, &draw_mix.dv_calls,
        &draw_mix.dv_vertices, &draw_mix.div_calls, &draw_mix.div_indices}) {
    counter->store(0);
  }
  for (auto& counter : draw_mix.primitives) counter.store(0);
  draw_mix.frames.store(0);
  {
    std::lock_guard lock(origins.mutex);
    origins.kinds.clear();
    origins.turned_away = false;
  }
  for (uint32_t kind = kVertexBuffer; kind <= kTexture; ++kind) {
    origins.hits[kind].store(0);
    origins.misses[kind].store(0);
  }
  origins.untracked.store(0);
  origins.misses_logged.store(0);
}

namespace {

// The diagnostics' part of the tests' process-state reset.
const tarnwell::ProcessStateReset reset_diagnostics(tarnwell::hooks::ResetDiagnosticsForTesting);

}  // namespace

// r30 and r23 hold the guest addresses of the text and the file name, r25 the code and r22 the
// source line. The count goes by text alone, so a print and an error with the same text share it.
void TWPhysXReportHook(uint64_t* r30, uint64_t* r25, uint64_t* r23, uint64_t* r22) {
  if (!FLAGS_tw_physx_log) return;
  const auto code = static_cast<uint32_t>(*r25);
  const std::string text = ReadGuestString(static_cast<uint32_t>(*r30), kLongestReport);
  uint32_t total = 0;
  bool map_filled = false;
  const uint32_t count = CountReport(text, total, map_filled);
  rex::stats::Set("game/physx_reports", total);
  if (map_filled) {
    TW_HOOK_WARN("PhysX: {} distinct texts counted; texts first seen later share one count",
                 kCountedTexts);
  }
  // Counts 1 to 5 pass, 6 to 99 stop here, and 100, 200 and so on pass. The statistic is already
  // set by now, so it includes the reports left out of the log.
  if (count > kReportsLoggedEach && count % kReportLogInterval != 0) return;
  if (code == kPhysXPrint) {
    TW_HOOK_INFO("PhysX print: {} (x{})", text, count);
    return;
  }
  const std::string file = ReadGuestString(static_cast<uint32_t>(*r23), kLongestFileName);
  TW_HOOK_WARN("PhysX {} ({}): {} [{}:{}] (x{})", PhysXCodeName(code), code, text, file,
               static_cast<int32_t>(*r22), count);
}

void TWAudioCueHook(uint64_t* r3, uint64_t* r4, uint64_t* r5, uint64_t* r6) {
  if (!FLAGS_tw_audio_cue_log) return;
  TW_HOOK_INFO("SE cue {} (engine {:08X}, r5 {:08X}, r6 {:08X})", static_cast<int32_t>(*r4),
               static_cast<uint32_t>(*r3), static_cast<uint32_t>(*r5), static_cast<uint32_t>(*r6));
}

void TWDrawMixUpHook(uint64_t* r4, uint64_t* r5, uint64_t* r7) {
  if (!FLAGS_tw_draw_mix_log) return;
  const auto vertices = static_cast<uint32_t>(*r5);
  draw_mix.up_calls.fetch_add(1);
  draw_mix.up_vertices.fetch_add(vertices);
  // Widened before the multiplication, since 70,000 vertices of 65,536 bytes would overflow 32
  // bits.
  draw_mix.up_bytes.fetch_add(uint64_t(vertices) * static_cast<uint32_t>(*r7));
  CountPrimitive(static_cast<uint32_t>(*r4));
}

void TWDrawMixVerticesHook(uint64_t* r4, uint64_t* r6) {
  if (!FLAGS_tw_draw_mix_log) return;
  draw_mix.dv_calls.fetch_add(1);
  draw_mix.dv_vertices.fetch_add(static_cast<uint32_t>(*r6));
  CountPrimitive(static_cast<uint32_t>(*r4));
}

void TWDrawMixIndexedHook(uint64_t* r4, uint64_t* r7) {
  if (!FLAGS_tw_draw_mix_log) return;
  draw_mix.div_calls.fetch_add(1);
  draw_mix.div_indices.fetch_add(static_cast<uint32_t>(*r7));
  CountPrimitive(static_cast<uint32_t>(*r4));
}

void TWFrameEndHook() {
  if (!FLAGS_tw_draw_mix_log) return;
  // fetch_add gives the old value, so adding one numbers this frame: 60, 120 and so on go on to
  // report. The messages spell out 60 frames, so their text must change along with kReportFrames.
  if ((draw_mix.frames.fetch_add(1) + 1) % kReportFrames != 0) return;
  TWResourceOriginReport();
  std::string primitives;
  for (uint32_t slot = 0; slot < kPrimitiveSlots; ++slot) {
    if (const uint64_t calls = draw_mix.primitives[slot].exchange(0)) {
      primitives += fmt::format(" p{}={:.1f}", slot, double(calls) / kReportFrames);
    }
  }
  if (!tarnwell::hooks::CoreLogs(spdlog::level::info)) return;
  const double up_calls = PerFrame(draw_mix.up_calls);
  const double up_vertices = PerFrame(draw_mix.up_vertices);
  const double up_kb = PerFrame(draw_mix.up_bytes) / 1024;
  const double dv_calls = PerFrame(draw_mix.dv_calls);
  const double dv_vertices = PerFrame(draw_mix.dv_vertices);
  const double div_calls = PerFrame(draw_mix.div_calls);
  const double div_indices = PerFrame(draw_mix.div_indices);
  TW_HOOK_INFO(
      "Draw mix (60 frames, per frame): UP {:.1f} calls {:.0f} verts {:.0f} KB | DV {:.1f} calls "
      "{:.0f} verts | DIV {:.1f} calls {:.0f} idx | prims:{}",
      up_calls, up_vertices, up_kb, dv_calls, dv_vertices, div_calls, div_indices, primitives);
}

// Records the addresses in r3 and r31 alike. TagResourceOrigin ignores a zero in either, and equal
// values leave a single entry.
void TWTagVertexBufferHook(uint64_t* r3, uint64_t* r31) {
  if (!FLAGS_tw_draw_mix_log) return;
  TagResourceOrigin(static_cast<uint32_t>(*r3), kVertexBuffer);
  TagResourceOrigin(static_cast<uint32_t>(*r31), kVertexBuffer);
}

void TWTagIndexBufferHook(uint64_t* r3, uint64_t* r31) {
  if (!FLAGS_tw_draw_mix_log) return;
  TagResourceOrigin(static_cast<uint32_t>(*r3), kIndexBuffer);
  TagResourceOrigin(static_cast<uint32_t>(*r31), kIndexBuffer);
}

void TWTagTextureHook(uint64_t* r3, uint64_t* r31) {
  if (!FLAGS_tw_draw_mix_log) return;
  TagResourceOrigin(static_cast<uint32_t>(*r3), kTexture);
  TagResourceOrigin(static_cast<uint32_t>(*r31), kTexture);
}

// ResCheck ignores address zero, so binding a null buffer counts neither as a hit nor as a miss.
void TWCheckStreamSourceHook(uint64_t* r5) {
  if (FLAGS_tw_draw_mix_log)
    ResCheck(static_cast<uint32_t>(*r5), kVertexBuffer, "SetStreamSource vb");
}

void TWCheckIndicesHook(uint64_t* r4) {
  if (FLAGS_tw_draw_mix_log) ResCheck(static_cast<uint32_t>(*r4), kIndexBuffer, "SetIndices ib");
}

void TWCheckTextureHook(uint64_t* r5) {
  if (FLAGS_tw_draw_mix_log) ResCheck(static_cast<uint32_t>(*r5), kTexture, "SetTexture tex");
}
