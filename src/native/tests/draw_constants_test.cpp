// The per-draw block and the render state a draw derives from the device block, against a
// device-block fixture: the whole 784 bytes, the alpha test, the depth bias and the samplers.
#include "native_renderer/draw_constants.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <vector>

#include "draw_test_fixture.h"
#include "native_renderer/descriptor_windows.h"
#include "native_renderer/draw_windows.h"
#include "native_renderer/guest_records.h"
#include "native_renderer/render_context.h"

namespace tw::native {
namespace {

// A device block of big-endian words, zero where not written.
class DeviceBlockFixture {
 public:
  DeviceBlockFixture() : bytes_(kDeviceBlockReadSize) {}
  void Word(std::uint32_t offset, std::uint32_t value) {
    // Swapping on a little-endian host stores the word big-endian, as the guest has it. There is
    // no bounds check: offset + 4 must stay within kDeviceBlockReadSize.
    const std::uint32_t swapped = __builtin_bswap32(value);
    std::memcpy(bytes_.data() + offset, &swapped, 4);
  }
  // Going through Word swaps the float's bit pattern as one integer, so NaN and infinities reach
  // the device block unchanged.
  void Float(std::uint32_t offset, float value) {
    Word(offset, std::bit_cast<std::uint32_t>(value));
  }
  // The view gets a raw pointer into this fixture, so the fixture must outlive it. Word writes in
  // place and leaves the storage where it is.
  DeviceBlockView View() const { return DeviceBlockView(bytes_.data()); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// EXPECT_EQ on floats takes 0.0 and -0.0 as equal; comparing the bits tells them apart.
std::uint32_t Bits(float value) { return std::bit_cast<std::uint32_t>(value); }

TEST(DrawConstantsTest, GoldenBlockFromDeviceBlockFixture) {
  DeviceBlockFixture device;
  // The index is part of the value, so a constant copied to the wrong place shows up at its
  // offset.
  for (std::uint32_t i = 0; i < 8; ++i) device.Word(kBoolConstantsOffset + 4 * i, 0x11110000 + i);
  for (std::uint32_t i = 0; i < 32; ++i) device.Word(kLoopConstantsOffset + 4 * i, 0x22220000 + i);
  // These are 0.5, 2, -1 and 10 as float bits, and the block is expected to hold the same bits.
  const std::uint32_t plane[4] = {0x3F000000, 0x40000000, 0xBF800000, 0x41200000};
  for (std::uint32_t i = 0; i < 4; ++i) device.Word(kClipPlaneOffset + 4 * i, plane[i]);
  device.Word(kClipControlOffset, 0x00000001);  // user clip plane 0, clipping on
  device.Word(kColorControlOffset, 0x8 | 4);    // alpha test on, greater
  device.Float(kAlphaReferenceOffset, 0.5f);
  device.Word(kVertexTransformOffset, 0);  // screen-space positions need the transform
  // Words a draw must not copy into the block.
  device.Word(kBlendControlOffset, 0xDEADBEEF);
  device.Word(kModeControlOffset, 0xFFFFFFFF);

  GuestVertexDecl declaration;
  // 5, 20 and 3 are expected unchanged at 0x2A0, 0x2B4 and 0x2C0; three different values make a
  // mix-up visible.
  declaration.texcoord_swap = 0x5;
  declaration.normal_mode = 20;
  declaration.blend_mode = 3;
  GuestSurface target;
  target.width = 1280;
  target.height = 720;
  target.guest_format = 0x40 | 63;  // 7e3, with a bit above the format number
  target.scale = 2;
  GuestSurface depth;
  // Half the target's size, so that the expected 1/1280 and -1/720 prove that the render target's
  // size wins when both surfaces are bound.
  depth.width = 640;
  depth.height = 360;
  depth.scale = 1;
  DrawConstantInputs inputs;
  inputs.declaration = &declaration;
  inputs.render_target = &target;
  inputs.depth_surface = &depth;
  inputs.viewport = {0, 0, 1280, 720, 1.0f, 0.0f, true};  // MinZ above MaxZ: inverted depth
  inputs.quad_instanced = true;

  DrawConstants constants;
  // The fill makes a word that neither of the next two calls writes differ from the golden block.
  // Together they must therefore write the whole structure, unused words included.
  std::memset(&constants, 0xCD, sizeof(constants));
  // This sets the descriptor indices in the first 0x200 bytes to the null views and the default
  // sampler, and FillDrawConstants has to leave them alone.
  ResetTextureSlots(DescriptorWindows{}, constants);
  FillDrawConstants(device.View(), inputs, constants);

  // Keyed by byte offset. An offset without an entry is expected to be zero: 0x2B8, 0x2BC, 0x2C8,
  // 0x2CC, 0x2EC, 0x304 and 0x308.
  std::map<std::uint32_t, std::uint32_t> expected;
  for (std::uint32_t i = 0; i < 32; ++i) {
    expected[0x000 + 4 * i] = kWindowNull2D;
    expected[0x080 + 4 * i] = kWindowNull3D;
    expected[0x100 + 4 * i] = kWindowNullCube;
    expected[0x180 + 4 * i] = kWindowDefaultSampler;
    expected[0x220 + 4 * i] = 0x22220000 + i;
  }
  for (std::uint32_t i = 0; i < 8; ++i) expected[0x200 + 4 * i] = 0x11110000 + i;
  expected[0x2A0] = 0x5;
  expected[0x2A4] = Bits(1.0f / 1280);
  expected[0x2A8] = Bits(-1.0f / 720);
  expected[0x2AC] = 0x3F008000;  // 0.5 + 1/512
  expected[0x2B0] = 1;
  expected[0x2B4] = 20;
  expected[0x2C0] = 3;
  expected[0x2C4] = 4;
  // Two scales, then two offsets, take pixels to clip space: x = 1280 gives 2 - 1 = 1 and y = 720
  // gives -2 + 1 = -1, while pixel 0, 0 gives -1, 1.
  expected[0x2D0] = Bits(2.0f / 1280);
  expected[0x2D4] = Bits(-2.0f / 720);
  expected[0x2D8] = Bits(-1.0f);
  expected[0x2DC] = Bits(1.0f);
  expected[0x2E0] = Bits(-1.0f);
  expected[0x2E4] = Bits(1.0f);
  expected[0x2E8] = Bits(1.0f);
  for (std::uint32_t i = 0; i < 4; ++i) expected[0x2F0 + 4 * i] = plane[i];
  expected[0x300] = 1;
  expected[0x30C] = Bits(1.0f);  // the smaller scale of 2 and 1

  std::vector<std::uint8_t> golden(sizeof(DrawConstants), 0);
  // The expected words are copied in host byte order: unlike the device block, the per-draw block
  // is not big-endian.
  for (const auto& [offset, value] : expected) std::memcpy(golden.data() + offset, &value, 4);
  const auto* block = reinterpret_cast<const std::uint8_t*>(&constants);
  // Comparing word by word instead of the whole block at once lets a failure name the offset that
  // differs.
  for (std::uint32_t offset = 0; offset < sizeof(DrawConstants); offset += 4) {
    std::uint32_t got;
    std::memcpy(&got, block + offset, 4);
    std::uint32_t want;
    std::memcpy(&want, golden.data() + offset, 4);
    EXPECT_EQ(got, want) << "at offset 0x" << std::hex << offset;
  }
}

// The target size falls back to the depth surface; a zero size, the pre-transformed screen
// flag and a clip plane turned off by bit 16 leave plain zeros.
TEST(DrawConstantsTest, TargetSizesTransformsAndClipPlane) {
  struct Case {
    const char* name;
    bool with_target;
    std::uint32_t depth_width, depth_height;
    std::uint32_t vertex_transform, clip_control;
    CapturedViewport viewport;
    float inverse_width, negative_inverse_height;
    // Scale x, scale y, offset x, offset y. A zero size clears the scales and keeps the offsets -1
    // and 1; the 0x20 flag gives the identity 1, 1, 0, 0 instead.
    float screen[4];
    // The last case has MinZ above MaxZ, like the golden block, yet expects the plain 1, 0 and not
    // -1, 1. It differs from the golden block in the viewport's last flag as well as in the 0x20.
    float depth_transform[2];
    float clip_enabled;
  } cases[] = {
      {"depth surface size",
       false,
       640,
       480,
       0,
       0,
       {0, 0, 1, 1, 0, 1, true},
       1.0f / 640,
       -1.0f / 480,
       {2.0f / 640, -2.0f / 480, -1, 1},
       {1, 0},
       0},
      {"zero-sized target",
       false,
       0,
       0,
       0,
       0x1,
       {0, 0, 1, 1, 0, 1, true},
       0,
       0,
       {0, 0, -1, 1},
       {1, 0},
       1},
      {"pre-transformed, clip off",
       false,
       640,
       480,
       0x20,
       0x10001,
       {0, 0, 1, 1, 1, 0, false},
       1.0f / 640,
       -1.0f / 480,
       {1, 1, 0, 0},
       {1, 0},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceBlockFixture device;
    device.Word(kVertexTransformOffset, c.vertex_transform);
    device.Word(kClipControlOffset, c.clip_control);
    device.Word(kClipPlaneOffset, 0x3F800000);
    GuestSurface depth;
    depth.width = c.depth_width;
    depth.height = c.depth_height;
    // With no render target, the depth surface's scale alone decides, so the inverse is 1/3.
    depth.scale = 3;
    // The declaration and the render target stay at their defaults, so FillDrawConstants has to
    // cope without either.
    DrawConstantInputs inputs;
    inputs.depth_surface = &depth;
    inputs.viewport = c.viewport;
    DrawConstants constants{};
    FillDrawConstants(device.View(), inputs, constants);
    EXPECT_EQ(Bits(constants.inverse_width), Bits(c.inverse_width));
    // Compared as bits because a height of zero must give 0.0; a -0.0 would pass a float
    // comparison.
    EXPECT_EQ(Bits(constants.negative_inverse_height), Bits(c.negative_inverse_height));
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(Bits(constants.screen_transform[i]), Bits(c.screen[i])) << i;
    }
    EXPECT_EQ(constants.depth_transform[0], c.depth_transform[0]);
    EXPECT_EQ(constants.depth_transform[1], c.depth_transform[1]);
    EXPECT_EQ(constants.clip_plane_enabled, c.clip_enabled);
    // The device block holds 1.0 here in all three cases, so the zero expected for a disabled
    // plane means that the coefficients are left out, not just flagged as off.
    EXPECT_EQ(constants.clip_plane[0], c.clip_enabled == 1 ? 0x3F800000u : 0u);
    EXPECT_EQ(constants.inverse_scale, 1.0f / 3);
    EXPECT_EQ(constants.target_7e3, 0u);
    EXPECT_EQ(constants.quad_instanced, 0u);
  }
}

// Bit 3 enables the test and the low three bits choose the function. The expected references fit a
// single comparison, alpha at least the reference: "greater or equal" keeps 0.25, "greater" raises
// 0.5 by 1/512 to 0.501953125, and "never" takes 2.0, which no alpha up to 1 reaches. Functions 1,
// 2, 3 and 5 do not fit that form, so they keep their reference and are reported as inexpressible.
TEST(DrawConstantsTest, AlphaTest) {
  struct Case {
    std::uint32_t color_control;
    float reference;
    bool no_alpha_test;
    AlphaTest expected;
  } cases[] = {
      {0x4, 0.5f, false, {false, 0, false}},                // enable bit clear
      {0x8 | 0, 0.5f, false, {true, 2.0f, false}},          // never: nothing passes
      {0x8 | 4, 0.5f, false, {true, 0.501953125f, false}},  // greater
      {0x8 | 6, 0.25f, false, {true, 0.25f, false}},        // greater or equal
      {0x8 | 7, 0.25f, false, {false, 0, false}},           // always
      {0x8 | 1, 0.3f, false, {true, 0.3f, true}},
      {0x8 | 2, 0.3f, false, {true, 0.3f, true}},
      {0x8 | 3, 0.3f, false, {true, 0.3f, true}},
      {0x8 | 5, 0.3f, false, {true, 0.3f, true}},
      {0x8 | 4, 0.5f, true, {false, 0, false}},  // tw_native_no_alphatest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "control " << c.color_control);
    const AlphaTest alpha = AlphaTestOf(c.color_control, c.reference, c.no_alpha_test);
    EXPECT_EQ(alpha.enabled, c.expected.enabled);
    // The reference has no meaning while the test is off, so its value is left open then.
    if (alpha.enabled) {
      EXPECT_EQ(alpha.reference, c.expected.reference);
    }
    EXPECT_EQ(alpha.inexpressible, c.expected.inexpressible);
  }
}

// For triangles, 0x800 turns on the front pair unless bit 0 is set, and 0x1000 the back pair
// unless bit 1 is set; with both on, the back pair counts only if the front pair is zero. Lines
// look at 0x2000 instead and take the front pair.
TEST(DrawConstantsTest, DepthBias) {
  // Converting a NaN or an out-of-range float to an integer is undefined in C++, so these inputs
  // have to be caught first: NaN becomes 0, and values too large either way stop at the limits of
  // the result's type.
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInfinity = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    bool triangles;
    std::uint32_t mode;
    // The offset is multiplied by 2^24 for both depth formats: -0.5 gives -8388608, and 0.001
    // gives 16777.2, which is rounded up to 16778 and not to the nearest integer. The slope is the
    // scale divided by 16 and multiplied by the target scale: 2 / 16 = 0.125 at scale 1, and 4 /
    // 16 * 2 = 0.5 at scale 2.
    float front_scale, front_offset, back_scale, back_offset;
    std::uint32_t depth_format;  // 0: no depth surface
    std::uint32_t target_scale;
    DepthBias expected;
  } cases[] = {
      {"front offset, 24-bit depth", true, 0x800, 2, 0.001f, 4, -0.5f, 22, 1, {16778, 0.125f}},
      {"front offset disabled by bit 0", true, 0x801, 2, 0.001f, 4, -0.5f, 22, 1, {0, 0}},
      {"back offset, float depth, scale 2",
       true,
       0x1000,
       2,
       0.001f,
       4,
       -0.5f,
       23,
       2,
       {-8388608, 0.5f}},
      {"back offset only when the front is zero",
       true,
       0x1800,
       2,
       0.001f,
       4,
       -0.5f,
       22,
       1,
       {16778, 0.125f}},
      {"back offset from a zero front", true, 0x1800, 0, 0, 4, -0.5f, 22, 1, {-8388608, 0.25f}},
      {"back offset not with bit 1", true, 0x1002, 2, 0.001f, 4, -0.5f, 22, 1, {0, 0}},
      {"lines use bit 13", false, 0x2000, 2, 0.001f, 4, -0.5f, 22, 1, {16778, 0.125f}},
      {"lines ignore the triangle bits", false, 0x1800, 2, 0.001f, 4, -0.5f, 22, 1, {0, 0}},
      {"no depth surface", true, 0x800, 2, 0.001f, 4, -0.5f, 0, 1, {0, 0}},
      {"NaN offset and scale", true, 0x800, kNaN, kNaN, 0, 0, 22, 1, {0, 0}},
      {"huge offset, infinite scale",
       true,
       0x800,
       kInfinity,
       1e30f,
       0,
       0,
       22,
       1,
       {std::numeric_limits<std::int32_t>::max(), std::numeric_limits<float>::max()}},
      {"huge negative offset and scale",
       true,
       0x800,
       -kInfinity,
       -1e30f,
       0,
       0,
       23,
       1,
       {std::numeric_limits<std::int32_t>::lowest(), std::numeric_limits<float>::lowest()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeviceBlockFixture device;
    device.Word(kModeControlOffset, c.mode);
    // Each pair is stored as the scale followed by the offset four bytes later.
    device.Float(kPolygonOffsetFrontOffset, c.front_scale);
    device.Float(kPolygonOffsetFrontOffset + 4, c.front_offset);
    device.Float(kPolygonOffsetBackOffset, c.back_scale);
    device.Float(kPolygonOffsetBackOffset + 4, c.back_offset);
    GuestSurface depth;
    depth.guest_format = c.depth_format;
    const DepthBias bias =
        DepthBiasFor(device.View(), c.triangles, c.depth_format ? &depth : nullptr, c.target_scale);
    EXPECT_EQ(bias.bias, c.expected.bias);
    EXPECT_EQ(bias.slope, c.expected.slope);
  }
}

// Fetch words with the sampler fields set: u holds the clamps, v the filters and anisotropy,
// w the LODs and bias, x the border.
std::array<std::uint32_t, 6> SamplerFetch(std::uint32_t clamp_x, std::uint32_t clamp_y,
                                          std::uint32_t clamp_z, std::uint32_t mag,
                                          std::uint32_t min, std::uint32_t mip,
                                          std::uint32_t anisotropy, std::uint32_t min_lod,
                                          std::uint32_t max_lod, std::uint32_t bias,
                                          std::uint32_t border) {
  // The arguments are shifted without masking, so a value too wide for its field would spill into
  // the next one. Clamps have three bits, filters two, LODs four and the bias ten.
  return {clamp_x << 10 | clamp_y << 13 | clamp_z << 16 | 0x2,
          0x00A00000,
          0,
          mag << 19 | min << 21 | mip << 23 | anisotropy << 25,
          min_lod << 2 | max_lod << 6 | bias << 12,
          border};
}

TEST(DrawConstantsTest, SamplerDecode) {
  using Mode = D3D12_TEXTURE_ADDRESS_MODE;
  constexpr Mode kWrap = D3D12_TEXTURE_ADDRESS_MODE_WRAP,
                 kMirror = D3D12_TEXTURE_ADDRESS_MODE_MIRROR,
                 kClamp = D3D12_TEXTURE_ADDRESS_MODE_CLAMP,
                 kBorder = D3D12_TEXTURE_ADDRESS_MODE_BORDER;
  struct Case {
    const char* name;
    std::array<std::uint32_t, 6> fetch;
    // In D3D12's encoding 0x01 is a linear mip filter, 0x04 linear magnification, 0x10 linear
    // minification and 0x55 anisotropic. A mag or min field of 2 counts as linear, while mip
    // fields 2 and 3 do not. Anisotropy overrides whatever the three fields say.
    unsigned filter;
    // Field n from the cases gives 2^(n - 1): 3 gives 4 and 5 gives 16. Field 6 is treated like 0,
    // and the ordinary filters then apply.
    unsigned max_anisotropy;
    // Clamp fields 0, 1 and 2 are wrap, mirror and clamp. Fields 3, 4 and 5 also end up as clamp,
    // and 6 and 7 both as border.
    Mode u, v, w;
    // The bias is a signed ten-bit number of 1/32 steps: 0x3FF is -1, so -1/32; 0x200 is -512, so
    // -16; and 32 is 1. Border fields 1 and 2 both give a border of ones.
    float bias, border, min_lod, max_lod;
  } cases[] = {
      {"point, wrap", SamplerFetch(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), 0x00, 0, kWrap, kWrap, kWrap,
       0, 0, 0, 0},
      {"trilinear, mirror clamp border", SamplerFetch(1, 2, 6, 1, 1, 1, 0, 3, 9, 0, 1), 0x15, 0,
       kMirror, kClamp, kBorder, 0, 1, 3, 9},
      {"mip 2 pins max LOD to min LOD", SamplerFetch(3, 4, 5, 0, 2, 2, 0, 5, 12, 0, 0), 0x10, 0,
       kClamp, kClamp, kClamp, 0, 0, 5, 5},
      {"anisotropy 3, bias -1/32", SamplerFetch(7, 0, 0, 1, 0, 0, 3, 0, 0, 0x3FF, 2), 0x55, 4,
       kBorder, kWrap, kWrap, -1.0f / 32, 1, 0, 0},
      {"anisotropy 5, bias -16", SamplerFetch(0, 0, 0, 0, 0, 1, 5, 0, 0, 0x200, 0), 0x55, 16, kWrap,
       kWrap, kWrap, -16, 0, 0, 0},
      {"anisotropy 6 is none, bias 1", SamplerFetch(0, 0, 0, 2, 0, 3, 6, 0, 15, 32, 0), 0x04, 0,
       kWrap, kWrap, kWrap, 1, 0, 0, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The description is made from the key alone, so a field that the key drops also fails here.
    const D3D12_SAMPLER_DESC desc = SamplerDescOf(SamplerKeyOf(c.fetch));
    EXPECT_EQ(static_cast<unsigned>(desc.Filter), c.filter);
    EXPECT_EQ(desc.MaxAnisotropy, c.max_anisotropy);
    EXPECT_EQ(desc.AddressU, c.u);
    EXPECT_EQ(desc.AddressV, c.v);
    EXPECT_EQ(desc.AddressW, c.w);
    EXPECT_EQ(desc.MipLODBias, c.bias);
    EXPECT_EQ(desc.ComparisonFunc, D3D12_COMPARISON_FUNC_NEVER);
    for (float component : desc.BorderColor) EXPECT_EQ(component, c.border);
    EXPECT_EQ(desc.MinLOD, c.min_lod);
    EXPECT_EQ(desc.MaxLOD, c.max_lod);
  }
}

// Samplers are cached by key: fields that make no sampler do not split the cache, and each
// sampler field does.
TEST(DrawConstantsTest, SamplerKeyHoldsExactlyTheSamplerFields) {
  const auto base = SamplerFetch(1, 2, 3, 1, 1, 1, 2, 3, 9, 5, 1);
  auto other = base;
  // Words 1 and 2 hold no sampler field and can be replaced outright. The other words are ORed
  // with masks that stay clear of the sampler bits, so those keep their base values.
  other[1] = 0x01234000;           // base address
  other[2] = 0xFFFFFFFF;           // size
  other[3] |= 0x0007FFFF;          // the rest of word 3
  other[4] |= 0xFFC00003 | 0xC00;  // the rest of word 4
  other[5] |= 0xFFFFFFFC;          // the rest of word 5
  // This sets the bits around the three clamp fields, which occupy bits 10 to 18.
  other[0] |= 0xFFF80000 | 0x3FF;
  EXPECT_EQ(SamplerKeyOf(base), SamplerKeyOf(other));
  // The entries change one argument each, in SamplerFetch's parameter order, so "field 3" in a
  // failure is mag. The key holds the raw fields, not the decoded state: clamp_z 3 and 2 both
  // decode to clamp, and still their keys must differ.
  const std::vector<std::array<std::uint32_t, 6>> changed = {
      SamplerFetch(0, 2, 3, 1, 1, 1, 2, 3, 9, 5, 1), SamplerFetch(1, 1, 3, 1, 1, 1, 2, 3, 9, 5, 1),
      SamplerFetch(1, 2, 2, 1, 1, 1, 2, 3, 9, 5, 1), SamplerFetch(1, 2, 3, 0, 1, 1, 2, 3, 9, 5, 1),
      SamplerFetch(1, 2, 3, 1, 0, 1, 2, 3, 9, 5, 1), SamplerFetch(1, 2, 3, 1, 1, 0, 2, 3, 9, 5, 1),
      SamplerFetch(1, 2, 3, 1, 1, 1, 1, 3, 9, 5, 1), SamplerFetch(1, 2, 3, 1, 1, 1, 2, 2, 9, 5, 1),
      SamplerFetch(1, 2, 3, 1, 1, 1, 2, 3, 8, 5, 1), SamplerFetch(1, 2, 3, 1, 1, 1, 2, 3, 9, 4, 1),
      SamplerFetch(1, 2, 3, 1, 1, 1, 2, 3, 9, 5, 2)};
  for (std::size_t i = 0; i < changed.size(); ++i) {
    EXPECT_NE(SamplerKeyOf(changed[i]), SamplerKeyOf(base)) << "field " << i;
  }
}

using testing::DrawDeviceTest;

// Within a frame a bank equal to the last upload is reused; the first draw of the next frame
// uploads both again.
TEST_F(DrawDeviceTest, ShaderConstantsAreReusedWithinAFrame) {
  DeviceBlockFixture device;
  for (std::uint32_t i = 0; i < kConstantBlockSize / 4; ++i) {
    // The leading digit tells the banks apart and the rest is the word's index, so a swapped or
    // shifted bank can be recognised when it is read back.
    device.Word(kVertexConstantsOffset + 4 * i, 0x10000000 + i);
    device.Word(kPixelConstantsOffset + 4 * i, 0x20000000 + i);
  }
  ConstantCache cache;
  // A reference to the live counters. The frame is just the number passed to Upload, so the counts
  // keep adding up through the whole test, from frame 5 into frame 6.
  FrameCounters& counters = CurrentFrameCounters();
  std::uint64_t vertex = 0, pixel = 0;
  ASSERT_TRUE(cache.Upload(context_, device.View(), 5, vertex, pixel));
  EXPECT_EQ(counters.constant_banks_uploaded, 2u);
  EXPECT_EQ(counters.bytes_uploaded, 2 * kConstantBlockSize);
  EXPECT_EQ(vertex % kConstantBufferAlignment, 0u);
  EXPECT_EQ(pixel % kConstantBufferAlignment, 0u);
  // The words come back as the values given to Word, although the fixture stores them big-endian,
  // so the shader gets them in host order.
  EXPECT_EQ(RingWords(vertex, 2), (std::vector<std::uint32_t>{0x10000000, 0x10000001}));
  // Word 1023, or 0x3FF, is the last of the bank and shows that the copy reaches the end.
  EXPECT_EQ(RingWords(pixel + 4092, 1), (std::vector<std::uint32_t>{0x200003FF}));

  std::uint64_t vertex2 = 0, pixel2 = 0;
  ASSERT_TRUE(cache.Upload(context_, device.View(), 5, vertex2, pixel2));
  EXPECT_EQ(vertex2, vertex);
  EXPECT_EQ(pixel2, pixel);
  EXPECT_EQ(counters.constant_banks_uploaded, 2u);
  EXPECT_EQ(counters.constant_banks_reused, 2u);

  // Changing just the last pixel word checks that the comparison covers the entire bank and that
  // the banks are judged separately: the vertex bank is reused and the pixel bank uploaded.
  device.Word(kPixelConstantsOffset + 4092, 0xABCD);
  ASSERT_TRUE(cache.Upload(context_, device.View(), 5, vertex2, pixel2));
  EXPECT_EQ(vertex2, vertex);
  // The changed bank needs a new address, because draws recorded earlier may still read the old
  // copy.
  EXPECT_NE(pixel2, pixel);
  EXPECT_EQ(RingWords(pixel2 + 4092, 1), (std::vector<std::uint32_t>{0xABCD}));
  EXPECT_EQ(counters.constant_banks_uploaded, 3u);
  EXPECT_EQ(counters.constant_banks_reused, 3u);

  std::uint64_t vertex3 = 0, pixel3 = 0;
  // The contents are the same as before, so the new frame number alone forces both uploads and
  // takes the count from 3 to 5.
  ASSERT_TRUE(cache.Upload(context_, device.View(), 6, vertex3, pixel3));
  EXPECT_NE(vertex3, vertex);
  EXPECT_NE(pixel3, pixel2);
  EXPECT_EQ(counters.constant_banks_uploaded, 5u);

  // A full ring fails the draw; a bank it could not upload is uploaded by the next draw.
  UploadRing& ring = CurrentUploadRing(context_);
  // This leaves space for one bank but not for two: constant buffers start on 256-byte boundaries,
  // and rounding up uses the 16 spare bytes. The upload therefore fails halfway.
  ring.offset = kUploadRingSize - kConstantBlockSize - 16;
  // Both banks are changed so that neither can be answered from the previous upload.
  device.Word(kVertexConstantsOffset, 1);
  device.Word(kPixelConstantsOffset, 2);
  EXPECT_FALSE(cache.Upload(context_, device.View(), 6, vertex3, pixel3));
  ring.offset = 0;
  ASSERT_TRUE(cache.Upload(context_, device.View(), 6, vertex3, pixel3));
  // Both new values must be present after the retry, whichever bank had found room in the failed
  // attempt.
  EXPECT_EQ(RingWords(vertex3, 1), (std::vector<std::uint32_t>{1}));
  EXPECT_EQ(RingWords(pixel3, 1), (std::vector<std::uint32_t>{2}));
}

// A per-draw block equal to the last one uploaded in the same frame binds that upload again;
// any other block, the next frame's first among them, is uploaded, and a full ring fails.
TEST_F(DrawDeviceTest, APerDrawBlockEqualToTheLastIsReusedWithinAFrame) {
  DrawConstants block{};
  ResetTextureSlots(context_.windows, block);
  block.inverse_scale = 1.0f;
  DrawBlockCache cache;
  FrameCounters& counters = CurrentFrameCounters();
  const std::optional<std::uint64_t> first = cache.Upload(context_, 5, block);
  ASSERT_TRUE(first);
  EXPECT_EQ(*first % kConstantBufferAlignment, 0u);
  EXPECT_EQ(counters.bytes_uploaded, sizeof(DrawConstants));
  // The same address with an unchanged byte count shows that nothing was copied a second time.
  EXPECT_EQ(cache.Upload(context_, 5, block), first);
  EXPECT_EQ(counters.bytes_uploaded, sizeof(DrawConstants));

  DrawConstants other = block;
  // A single changed index is enough to make the block a different one.
  other.views_2d[12] = 15;
  const std::optional<std::uint64_t> changed = cache.Upload(context_, 5, other);
  ASSERT_TRUE(changed);
  EXPECT_NE(*changed, *first);
  EXPECT_EQ(RingWords(*changed + offsetof(DrawConstants, views_2d) + 4 * 12, 1),
            (std::vector<std::uint32_t>{15}));
  EXPECT_EQ(RingWords(*first + offsetof(DrawConstants, views_2d) + 4 * 12, 1),
            (std::vector<std::uint32_t>{kWindowNull2D}))
      << "the earlier draw's block is left as it was";
  const std::optional<std::uint64_t> back = cache.Upload(context_, 5, block);
  ASSERT_TRUE(back);
  EXPECT_NE(*back, *changed) << "only the last block is remembered";
  const std::optional<std::uint64_t> next_frame = cache.Upload(context_, 6, block);
  ASSERT_TRUE(next_frame);
  EXPECT_NE(*next_frame, *back);
  // The four uploads are first, changed, back and next_frame; the repeated call in between added
  // no bytes.
  EXPECT_EQ(counters.bytes_uploaded, 4 * sizeof(DrawConstants));

  UploadRing& ring = CurrentUploadRing(context_);
  // Sixteen bytes cannot hold the 784-byte block, so from here on a call can succeed only by
  // reusing an upload.
  ring.offset = kUploadRingSize - 16;
  EXPECT_FALSE(cache.Upload(context_, 6, other));
  EXPECT_EQ(cache.Upload(context_, 6, block), next_frame)
      << "a block that found no room is not remembered";
}

TEST_F(DrawDeviceTest, SamplersAreMadeOncePerKeyAndAFullHeapGivesIndexZero) {
  SamplerCache cache;
  const std::uint64_t linear = SamplerKeyOf(SamplerFetch(0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0));
  const std::uint64_t point = SamplerKeyOf(SamplerFetch(2, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0));
  const std::uint32_t first = cache.IndexFor(context_, linear);
  EXPECT_EQ(cache.IndexFor(context_, linear), first);
  const std::uint32_t second = cache.IndexFor(context_, point);
  EXPECT_NE(second, first);
  // Read after both keys have their samplers, so that the repeated lookup below can be checked
  // against it.
  const std::uint32_t in_use = context_.sampler_heap.InUse();
  EXPECT_EQ(cache.IndexFor(context_, point), second);
  EXPECT_EQ(context_.sampler_heap.InUse(), in_use) << "a known key takes no descriptor";

  // Takes the descriptors that are left, so the next unknown key finds the heap full.
  while (context_.sampler_heap.Allocate() != kNoDescriptor) {
  }
  // This key has not been looked up before, so the cache cannot answer it without a new
  // descriptor.
  const std::uint64_t border = SamplerKeyOf(SamplerFetch(6, 6, 6, 0, 0, 0, 0, 0, 0, 0, 1));
  EXPECT_EQ(cache.IndexFor(context_, border), 0u);
  // Index 200 is now the one free descriptor. Getting it for the same key shows that the cache
  // tried again instead of repeating the 0.
  context_.sampler_heap.Free(200);
  EXPECT_EQ(cache.IndexFor(context_, border), 200u) << "a full heap's answer is not remembered";
}

}  // namespace
}  // namespace tw::native
