// Diagnostic hooks: the physics error stream's counts, the sound-effect cues, the draw mix and
// the resource origin, with their registers and guest memory as the game leaves them.
#include "tarnwell_hooks/diagnostics.h"

#include <cstring>
#include <string>

#include "hook_fixture.h"
#include "rex/stats.h"

namespace {

using hooks_test::HookTest;

// These three guest addresses are 0x1000 apart inside the image range the fixture allocates, so a
// short text, a file name and a few objects can sit side by side. The long-text test writes over
// the second and third areas itself, so nothing placed there earlier can be counted on afterwards.
constexpr uint32_t kText = hooks_test::kObjects;
constexpr uint32_t kFile = hooks_test::kObjects + 0x1000;
constexpr uint32_t kObject = hooks_test::kObjects + 0x2000;

class DiagnosticsTest : public HookTest {
 protected:
  // The base set-up has to come first: it creates the guest memory and clears the captured log.
  // Settings are set by name and outlast a test, so all three switches are put back here; the cue
  // and draw-mix tests turn theirs on and leave them on.
  void SetUp() override {
    HookTest::SetUp();
    tarnwell::hooks::ResetDiagnosticsForTesting();
    Set("tw_physx_log", "true");
    Set("tw_audio_cue_log", "false");
    Set("tw_draw_mix_log", "false");
  }

  // Copies the terminating zero too, so a short text written over a longer one ends where it
  // should, as when "text 0" replaces "late text B".
  void PutText(uint32_t address, const std::string& text) {
    std::memcpy(memory_.TranslateVirtual(address), text.c_str(), text.size() + 1);
  }
  // Fills the register slots as 64-bit values. The line goes through uint32_t, so -1 arrives as
  // 0x00000000FFFFFFFF and the hook has to read the low half as signed to print it as -1.
  void Report(uint32_t text, uint32_t code, uint32_t file = kFile, int32_t line = 214) {
    uint64_t r30 = text, r25 = code, r23 = file, r22 = static_cast<uint32_t>(line);
    TWPhysXReportHook(&r30, &r25, &r23, &r22);
  }
  static int64_t Reports() { return rex::stats::Snapshot()["game/physx_reports"]; }

  // Frame routine passes until the next draw-mix report; its line.
  std::string NextDrawMixLine() {
    rex::test::LogCapture::Get().Clear();
    // Stops at the pass that reports, so on return a new 60-pass window has just begun. Tests also
    // call this only to line up with that window and to flush earlier counts. If 60 passes bring
    // no report, the result is an empty string.
    for (int i = 0; i < 60 && Logged("Draw mix (60 frames") == 0; ++i) TWFrameEndHook();
    const auto lines = rex::test::LogCapture::Get().Find("Draw mix (60 frames");
    return lines.empty() ? "" : lines[0].text;
  }
};

TEST_F(DiagnosticsTest, PhysXTextsAreCountedEachAndLoggedAtTheirFirstFiveAndEveryHundredth) {
  PutText(kText, "NxScene::raycast: invalid ray");
  PutText(kFile, "Physics/NxScene.cpp");
  // The statistic is compared with its value at the start, so the test does not depend on it being
  // zero.
  const int64_t before = Reports();
  for (int i = 0; i < 250; ++i) Report(kText, 1);
  EXPECT_EQ(Reports(), before + 250);
  for (int count : {1, 2, 3, 4, 5, 100, 200}) {
    EXPECT_EQ(Logged("PhysX invalid-parameter (1): NxScene::raycast: invalid ray "
                     "[Physics/NxScene.cpp:214] (x" +
                     std::to_string(count) + ")"),
              1u)
        << count;
  }
  // Seven lines for 250 reports: counts 1 to 5, then 100 and 200. This shows that no other count
  // was logged.
  EXPECT_EQ(Logged("NxScene::raycast: invalid ray"), 7u);
  EXPECT_EQ(rex::test::LogCapture::Get().Find("PhysX invalid-parameter")[0].level,
            spdlog::level::warn);

  PutText(kText + 0x100, "NxScene::raycast: ray outside the scene");
  Report(kText + 0x100, 3, kFile, -1);
  EXPECT_EQ(Logged("PhysX code (3): NxScene::raycast: ray outside the scene "
                   "[Physics/NxScene.cpp:-1] (x1)"),
            1u);
  PutText(kText + 0x200, "PhysX SDK ready");
  Report(kText + 0x200, 208);
  const auto print = rex::test::LogCapture::Get().Find("PhysX print: PhysX SDK ready (x1)");
  ASSERT_EQ(print.size(), 1u);
  EXPECT_EQ(print[0].level, spdlog::level::info);

  Set("tw_physx_log", "false");
  Report(kText, 1);
  // 250 reports of the first text plus one each of the two later ones make 252; the report made
  // with the setting off adds nothing.
  EXPECT_EQ(Reports(), before + 252);
}

TEST_F(DiagnosticsTest, UnreadableAndUnendedTextsAreMarkedOrCut) {
  Report(0, 1, 0, 1);
  EXPECT_EQ(Logged("PhysX invalid-parameter (1): (null) [(null):1] (x1)"), 1u);
  Report(hooks_test::kUnmapped, 2, hooks_test::kUnmapped, 2);
  EXPECT_EQ(Logged("PhysX invalid-operation (2): (bad ptr) [(bad ptr):2] (x1)"), 1u);
  // Both runs are longer than what the hook prints, 2000 bytes against 1024 for the text and 600
  // against 256 for the file, so the cut comes from the limit and not from a terminator.
  std::memset(memory_.TranslateVirtual(kText + 0x1000), 'T', 2000);
  std::memset(memory_.TranslateVirtual(kText + 0x2000), 'F', 600);
  Report(kText + 0x1000, 4, kText + 0x2000, 3);
  EXPECT_EQ(Logged("PhysX out-of-memory (4): " + std::string(1024, 'T') + " [" +
                   std::string(256, 'F') + ":3] (x1)"),
            1u);
}

TEST_F(DiagnosticsTest, NewPhysXTextsShareOneCountOnceTheCountsAreFull) {
  rex::test::LogCapture::Get().Clear();
  int distinct = 0;
  // Every text is written to the same address, so it is the content that makes it distinct. The
  // bound on the counter ends the loop after 4097 texts if the notice never comes.
  while (Logged("PhysX: 4096 distinct texts counted") == 0 && distinct <= 4096) {
    PutText(kText, "text " + std::to_string(distinct++));
    Report(kText, 208);
  }
  ASSERT_EQ(Logged("PhysX: 4096 distinct texts counted; texts first seen later share one count"),
            1u);
  PutText(kText, "late text A");
  Report(kText, 208);
  PutText(kText, "late text B");
  Report(kText, 208);
  EXPECT_EQ(Logged("PhysX print: late text A (x"), 1u);
  EXPECT_EQ(Logged("PhysX print: late text B (x"), 1u);
  const auto a = rex::test::LogCapture::Get().Find("PhysX print: late text A")[0].text;
  const auto b = rex::test::LogCapture::Get().Find("PhysX print: late text B")[0].text;
  // With counts of their own both lines would end in "(x1)". Different endings show that the
  // second text moved on the count the first one used, whatever number that count had reached.
  EXPECT_NE(a.substr(a.find("(x")), b.substr(b.find("(x")));
  PutText(kText, "text 0");  // a text counted before keeps its own count
  Report(kText, 208);
  EXPECT_EQ(Logged("PhysX print: text 0 (x2)"), 1u);
}

TEST_F(DiagnosticsTest, SoundEffectCuesAreLoggedWhenAskedFor) {
  // The cue is expected as a signed 32-bit number, so 0xFFFFFFFF prints as -1, and r6 has a bit
  // above the low 32 that must not show in the log.
  uint64_t r3 = 0x83001000, r4 = 0xFFFFFFFF, r5 = 5, r6 = 0x1FFFFFFFF;
  TWAudioCueHook(&r3, &r4, &r5, &r6);
  EXPECT_EQ(Logged("SE cue"), 0u);
  Set("tw_audio_cue_log", "true");
  TWAudioCueHook(&r3, &r4, &r5, &r6);
  EXPECT_EQ(Logged("SE cue -1 (engine 83001000, r5 00000005, r6 FFFFFFFF)"), 1u);
}

TEST_F(DiagnosticsTest, TheDrawMixIsReportedPerFrameEverySixtyPasses) {
  uint64_t prim = 4, count = 10, stride = 512;
  TWDrawMixUpHook(&prim, &count, &stride);  // off: not counted
  TWFrameEndHook();                         // off: not a pass
  Set("tw_draw_mix_log", "true");
  NextDrawMixLine();
  for (int frame = 0; frame < 60; ++frame) {
    uint64_t up = 4, vertices = 10, up_stride = 512;
    // Two calls of 10 vertices at 512 bytes each are 10,240 bytes a frame, the 10 KB in the
    // report.
    TWDrawMixUpHook(&up, &vertices, &up_stride);
    TWDrawMixUpHook(&up, &vertices, &up_stride);
    uint64_t dv = 5, dv_count = 4;
    TWDrawMixVerticesHook(&dv, &dv_count);
    // Even frames pass 0xFFFFFFFF as the primitive type and odd frames 15. Both land under p15: 30
    // + 30 calls over 60 frames give p15=1.0.
    uint64_t div = frame % 2 ? 15 : 0xFFFFFFFF, indices = 36;
    TWDrawMixIndexedHook(&div, &indices);
    // The sixtieth pass is held back so that the log can be cleared just before the pass that
    // reports.
    if (frame < 59) TWFrameEndHook();
  }
  rex::test::LogCapture::Get().Clear();
  TWFrameEndHook();
  EXPECT_EQ(Logged("Draw mix (60 frames, per frame): UP 2.0 calls 20 verts 10 KB | DV 1.0 calls "
                   "4 verts | DIV 1.0 calls 36 idx | prims: p4=2.0 p5=1.0 p15=1.0"),
            1u);
  EXPECT_EQ(Logged("Resource origin (60 frames): tagged objects "), 1u);
  // A report the log does not take leaves the draw counters for the next one, but not the
  // primitive types.
  for (int i = 0; i < 60; ++i) {
    uint64_t dv = 5, dv_count = 6;
    TWDrawMixVerticesHook(&dv, &dv_count);
  }
  // At warn level the info report of the next 60 passes is dropped. The 60 calls above then show
  // up in the following window as 1.0 calls and 360 / 60 = 6 vertices a frame, with an empty
  // primitive list.
  rex::GetLoggerRaw(CoreLogCategory())->set_level(spdlog::level::warn);
  for (int i = 0; i < 60; ++i) TWFrameEndHook();
  rex::GetLoggerRaw(CoreLogCategory())->set_level(spdlog::level::info);
  EXPECT_EQ(NextDrawMixLine(),
            "Draw mix (60 frames, per frame): UP 0.0 calls 0 verts 0 KB | DV 1.0 calls 6 verts | "
            "DIV 0.0 calls 0 idx | prims:");
}

TEST_F(DiagnosticsTest, BoundObjectsAreCheckedAgainstTheCreatedOnes) {
  Set("tw_draw_mix_log", "true");
  NextDrawMixLine();
  uint64_t vb = kObject, vb_out = kObject + 0x40;
  // Both the object and the address in the second slot are recorded. With the index buffer's zero
  // second slot skipped and the texture's repeated address held once, four objects are tagged:
  // offsets 0, 0x40, 0x80 and 0xC0.
  TWTagVertexBufferHook(&vb, &vb_out);
  uint64_t ib = kObject + 0x80, none = 0;
  TWTagIndexBufferHook(&ib, &none);
  uint64_t texture = kObject + 0xC0;
  TWTagTextureHook(&texture, &texture);

  uint64_t bound = kObject + 0x40;
  TWCheckStreamSourceHook(&bound);  // hit
  bound = kObject;
  TWCheckTextureHook(&bound);  // created as a vertex buffer: still a hit, as a texture
  bound = kObject + 0x80;
  TWCheckIndicesHook(&bound);
  bound = 0;
  TWCheckIndicesHook(&bound);  // nothing bound: not counted
  // These two words are the object's header, which the miss line prints to help identify it.
  Store32(kObject + 0x100, 0x00000003);
  Store32(kObject + 0x104, 0xDEADBEEF);
  bound = kObject + 0x100;
  TWCheckTextureHook(&bound);  // never created
  EXPECT_EQ(Logged("Resource origin: SetTexture tex object 83002100 was NOT created through the "
                   "XDK Create entry (hdr 00000003 DEADBEEF)"),
            1u);
  for (int i = 0; i < 20; ++i) {
    bound = kObject + 0x200 + i * 0x40;
    TWCheckStreamSourceHook(&bound);
  }
  // Only the first 12 misses are logged, whatever their kind: the texture above and 11 of these 20
  // stream sources. All 20 still count in the report. This is checked before NextDrawMixLine,
  // which clears the log.
  EXPECT_EQ(Logged("was NOT created through the XDK Create entry"), 12u);
  EXPECT_TRUE(NextDrawMixLine().size() > 0);
  EXPECT_EQ(Logged("Resource origin (60 frames): tagged objects 4 | vb hit 1 miss 20 | ib hit 1 "
                   "miss 0 | tex hit 1 miss 1"),
            1u);
}

// Once the map has turned an object away, binds of objects it does not hold may be of correctly
// created ones: they are counted as untracked and never logged or counted as misses.
TEST_F(DiagnosticsTest, PastItsBoundTheOriginMapCountsUnheldObjectsAsUntracked) {
  Set("tw_draw_mix_log", "true");
  NextDrawMixLine();
  uint64_t never_created = kObject;
  TWCheckTextureHook(&never_created);  // before the map is full: a miss
  uint64_t address = 0x90000000, none = 0;
  // Fills the map exactly: 2^18 = 262,144 distinct addresses 16 bytes apart, which leaves
  // `address` at 0x90400000, the first one that will not fit.
  for (int i = 0; i < (1 << 18); ++i, address += 16) TWTagTextureHook(&address, &none);
  TWCheckTextureHook(&never_created);  // full, but nothing turned away yet: still a miss
  EXPECT_EQ(Logged("objects tagged"), 0u);
  uint64_t late = address;
  TWTagTextureHook(&late, &none);
  // The second refusal of the same object checks that the notice is logged only once.
  TWTagTextureHook(&late, &none);
  EXPECT_EQ(Logged("Resource origin: 262144 objects tagged; later ones are not recorded, and "
                   "binds of objects not recorded count as untracked"),
            1u);
  uint64_t early = 0x90000000;
  TWCheckTextureHook(&early);  // held: a hit
  TWCheckTextureHook(&late);   // created, but not held
  TWCheckStreamSourceHook(&late);
  TWCheckTextureHook(&never_created);
  EXPECT_EQ(Logged("was NOT created through the XDK Create entry"), 2u);
  EXPECT_TRUE(NextDrawMixLine().size() > 0);
  // The two texture misses date from before the first refusal. The three untracked binds are the
  // late object as a texture and as a stream source, and the never created one, which can no
  // longer be told from a refused one.
  EXPECT_EQ(Logged("Resource origin (60 frames): tagged objects 262144 | vb hit 0 miss 0 | ib hit "
                   "0 miss 0 | tex hit 1 miss 2 | untracked 3"),
            1u);
}

}  // namespace
