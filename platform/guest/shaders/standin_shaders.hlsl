// The native replacements of the stand-in's shaders, shader model 5.0. They are bound with the
// renderer's draw root signature and read its space-0 mirrors: the vertex and pixel constants
// and DrawConstants at b0 to b2, the first sixteen samplers at s0 to s15, and the first sixteen
// views of the view table as t0 to t15. A fetch slot's view and sampler come from DrawConstants, so the
// picture shows what the renderer bound, wherever it put it.

cbuffer VertexConstants : register(b0) {
  float4 vertex_constants[256];
};

cbuffer PixelConstants : register(b1) {
  float4 pixel_constants[256];
};

// DrawConstants as the renderer lays it out, by 16-byte register.
cbuffer DrawConstants : register(b2) {
  uint4 views_2d[8];          // c0: per fetch slot, four slots to a register
  uint4 views_3d_cube[16];    // c8: 3D and cube views
  uint4 samplers[8];          // c24: per fetch slot, the sampler heap index
  uint4 other_constants[12];  // c32: boolean and loop constants, declaration modes, alpha test
  uint4 draw_modes;           // c44: x blend mode, y 4 in a quad-instanced draw
  float4 screen_transform;    // c45: pixels to clip space, or (1, 1, 0, 0)
  float4 depth_transform;     // c46: xy, depth scale and offset
};

Texture2D view0 : register(t0);
Texture2D view1 : register(t1);
Texture2D view2 : register(t2);
Texture2D view3 : register(t3);
Texture2D view4 : register(t4);
Texture2D view5 : register(t5);
Texture2D view6 : register(t6);
Texture2D view7 : register(t7);
Texture2D view8 : register(t8);
Texture2D view9 : register(t9);
Texture2D view10 : register(t10);
Texture2D view11 : register(t11);
Texture2D view12 : register(t12);
Texture2D view13 : register(t13);
Texture2D view14 : register(t14);
Texture2D view15 : register(t15);
SamplerState sampler0 : register(s0);
SamplerState sampler1 : register(s1);
SamplerState sampler2 : register(s2);
SamplerState sampler3 : register(s3);
SamplerState sampler4 : register(s4);
SamplerState sampler5 : register(s5);
SamplerState sampler6 : register(s6);
SamplerState sampler7 : register(s7);
SamplerState sampler8 : register(s8);
SamplerState sampler9 : register(s9);
SamplerState sampler10 : register(s10);
SamplerState sampler11 : register(s11);
SamplerState sampler12 : register(s12);
SamplerState sampler13 : register(s13);
SamplerState sampler14 : register(s14);
SamplerState sampler15 : register(s15);

struct TexturedIn {
  float3 position : POSITION0;
  float2 texcoord : TEXCOORD0;
};

struct TexturedOut {
  float4 position : SV_Position;
  float2 texcoord : TEXCOORD0;
};

struct ColourIn {
  float3 position : POSITION0;
  float4 colour : COLOR0;
};

struct ColourOut {
  float4 position : SV_Position;
  float4 colour : COLOR0;
};

// A quad's record, the same for its four vertices (the renderer makes every element per
// instance): its rectangle and its texture rectangle, left, top, right, bottom.
struct QuadIn {
  float4 rectangle : POSITION0;
  float4 texture_rectangle : TEXCOORD0;
  uint corner : SV_VertexID;
};

// The guest's position in pixels, moved by vertex constant 0, into clip space.
#define TO_CLIP(p)                                                                      \
  float4((p.xy + vertex_constants[0].xy) * screen_transform.xy + screen_transform.zw, \
         p.z * depth_transform.x + depth_transform.y, 1.0)

TexturedOut VSTextured(TexturedIn input) {
  TexturedOut output;
  output.position = TO_CLIP(input.position);
  output.texcoord = input.texcoord;
  return output;
}

// Corner 0 to 3 of the one quad the renderer draws per instance (indices 0, 1, 2, 0, 2, 3):
// top left, top right, bottom right, bottom left. Outside a quad-instanced draw every corner is
// the top left one, so the quad is not drawn.
TexturedOut VSQuads(QuadIn input) {
  float2 pick = float2(0.0, 0.0);
  if (input.corner == 1) pick = float2(1.0, 0.0);
  if (input.corner == 2) pick = float2(1.0, 1.0);
  if (input.corner == 3) pick = float2(0.0, 1.0);
  if (draw_modes.y != 4) pick = float2(0.0, 0.0);
  float3 position = float3(lerp(input.rectangle.xy, input.rectangle.zw, pick), 0.5);
  TexturedOut output;
  output.position = TO_CLIP(position);
  output.texcoord = lerp(input.texture_rectangle.xy, input.texture_rectangle.zw, pick);
  return output;
}

// View `t` through the sampler among the first sixteen that `sampler_index` names, into `texel`.
#define SAMPLE_WITH(t, uv) \
  if (sampler_index == 0) texel = t.Sample(sampler0, uv); \
  if (sampler_index == 1) texel = t.Sample(sampler1, uv); \
  if (sampler_index == 2) texel = t.Sample(sampler2, uv); \
  if (sampler_index == 3) texel = t.Sample(sampler3, uv); \
  if (sampler_index == 4) texel = t.Sample(sampler4, uv); \
  if (sampler_index == 5) texel = t.Sample(sampler5, uv); \
  if (sampler_index == 6) texel = t.Sample(sampler6, uv); \
  if (sampler_index == 7) texel = t.Sample(sampler7, uv); \
  if (sampler_index == 8) texel = t.Sample(sampler8, uv); \
  if (sampler_index == 9) texel = t.Sample(sampler9, uv); \
  if (sampler_index == 10) texel = t.Sample(sampler10, uv); \
  if (sampler_index == 11) texel = t.Sample(sampler11, uv); \
  if (sampler_index == 12) texel = t.Sample(sampler12, uv); \
  if (sampler_index == 13) texel = t.Sample(sampler13, uv); \
  if (sampler_index == 14) texel = t.Sample(sampler14, uv); \
  if (sampler_index == 15) texel = t.Sample(sampler15, uv);

// The view among the first sixteen that `view_index` names at `uv`, through the sampler that
// `sampler_index` names, into `texel` (this compiler substitutes no argument of a macro into
// another macro's call, so the names are the caller's variables).
#define SAMPLE_VIEW \
  if (view_index == 0) { SAMPLE_WITH(view0, uv) } \
  if (view_index == 1) { SAMPLE_WITH(view1, uv) } \
  if (view_index == 2) { SAMPLE_WITH(view2, uv) } \
  if (view_index == 3) { SAMPLE_WITH(view3, uv) } \
  if (view_index == 4) { SAMPLE_WITH(view4, uv) } \
  if (view_index == 5) { SAMPLE_WITH(view5, uv) } \
  if (view_index == 6) { SAMPLE_WITH(view6, uv) } \
  if (view_index == 7) { SAMPLE_WITH(view7, uv) } \
  if (view_index == 8) { SAMPLE_WITH(view8, uv) } \
  if (view_index == 9) { SAMPLE_WITH(view9, uv) } \
  if (view_index == 10) { SAMPLE_WITH(view10, uv) } \
  if (view_index == 11) { SAMPLE_WITH(view11, uv) } \
  if (view_index == 12) { SAMPLE_WITH(view12, uv) } \
  if (view_index == 13) { SAMPLE_WITH(view13, uv) } \
  if (view_index == 14) { SAMPLE_WITH(view14, uv) } \
  if (view_index == 15) { SAMPLE_WITH(view15, uv) }

float4 PSTextured(TexturedOut input) : SV_Target {
  uint view_index = views_2d[0].x;
  uint sampler_index = samplers[0].x;
  float2 uv = input.texcoord;
  float4 texel = float4(0.0, 0.0, 0.0, 0.0);
  SAMPLE_VIEW
  return texel * (pixel_constants[0] + float4(1.0, 1.0, 1.0, 1.0));
}

// The grid's textures are one tile, 32 x 32 texels.
#define GRID_TEXTURE_SIDE 32.0

// The texel at `texel_position` of the view among the first sixteen that `view_index` names.
#define LOAD_VIEW \
  if (view_index == 0) texel = view0.Load(texel_position); \
  if (view_index == 1) texel = view1.Load(texel_position); \
  if (view_index == 2) texel = view2.Load(texel_position); \
  if (view_index == 3) texel = view3.Load(texel_position); \
  if (view_index == 4) texel = view4.Load(texel_position); \
  if (view_index == 5) texel = view5.Load(texel_position); \
  if (view_index == 6) texel = view6.Load(texel_position); \
  if (view_index == 7) texel = view7.Load(texel_position); \
  if (view_index == 8) texel = view8.Load(texel_position); \
  if (view_index == 9) texel = view9.Load(texel_position); \
  if (view_index == 10) texel = view10.Load(texel_position); \
  if (view_index == 11) texel = view11.Load(texel_position); \
  if (view_index == 12) texel = view12.Load(texel_position); \
  if (view_index == 13) texel = view13.Load(texel_position); \
  if (view_index == 14) texel = view14.Load(texel_position); \
  if (view_index == 15) texel = view15.Load(texel_position);

// The grid's quads, several to a draw: the whole part of u is the fetch slot whose texture the
// quad shows, the rest is u within that texture. The texel is read without a sampler (the grid
// is drawn unfiltered): sixteen views chosen per pixel, each through any of sixteen samplers, are
// more than lavapipe's shader compiler takes.
float4 PSGrid(TexturedOut input) : SV_Target {
  float slot_part = floor(input.texcoord.x);
  uint slot = (uint)slot_part;
  int3 texel_position = int3(int((input.texcoord.x - slot_part) * GRID_TEXTURE_SIDE),
                             int(input.texcoord.y * GRID_TEXTURE_SIDE), 0);
  // This compiler indexes no constant array by a variable: the slot's register by its number.
  uint4 slot_views = views_2d[0];
  if (slot >= 4) slot_views = views_2d[1];
  if (slot >= 8) slot_views = views_2d[2];
  if (slot >= 12) slot_views = views_2d[3];
  uint view_index = slot_views.x;
  if (slot % 4 == 1) view_index = slot_views.y;
  if (slot % 4 == 2) view_index = slot_views.z;
  if (slot % 4 == 3) view_index = slot_views.w;
  float4 texel = float4(0.0, 0.0, 0.0, 0.0);
  LOAD_VIEW
  return texel;
}

ColourOut VSColour(ColourIn input) {
  ColourOut output;
  output.position = TO_CLIP(input.position);
  output.colour = input.colour;
  return output;
}

float4 PSColour(ColourOut input) : SV_Target {
  return input.colour;
}
