// The native replacements of the stand-in's shaders, shader model 5.0. They are bound with the
// renderer's draw root signature and read its space-0 mirrors: the vertex and pixel constants
// and DrawConstants at b0 to b2, the first sixteen samplers at s0 to s15, and the first sixteen
// views of the view table as t0 to t15. A fetch slot's view and sampler positions come from
// DrawConstants, so the picture shows what the renderer bound where it put it, within the
// positions that the shaders cover (see below).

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

// What VSQuads hands the pixel stage: TexturedOut's values, then the colour of the quad's grid
// texture (see VSQuads), the same over the whole quad.
struct QuadOut {
  float4 position : SV_Position;
  float2 texcoord : TEXCOORD0;
  nointerpolation float4 cell_colour : COLOR0;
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

// The window positions that the scene's draws get, the fixture's limit. A draw's view window
// starts with the null 2D, 3D and cube views and then holds its textures in fetch-slot order; its
// sampler window starts with the default sampler, then the textures' samplers. Lavapipe runs
// every side of every branch, so each position a shader covers costs every pixel a texture read:
// the shaders cover only these. Any other position shows MARKER (kUncoveredPositionColour of
// standin_d3d.h), which the picture test tells from every colour of the scene.
#define NULL_2D_POSITION 0
#define FIRST_TEXTURE_POSITION 3
#define FIRST_SAMPLER_POSITION 1
#define MARKER float4(1.0, 0.0, 1.0, 1.0)

// The scene's textured draws fetch one texture, through slot 0: it is at the first texture
// position with the first sampler after the default one, or the null view when the renderer
// bound none.
float4 PSTextured(TexturedOut input) : SV_Target {
  uint view_index = views_2d[0].x;
  uint sampler_index = samplers[0].x;
  float4 texel = MARKER;
  if (view_index == FIRST_TEXTURE_POSITION && sampler_index == FIRST_SAMPLER_POSITION) {
    texel = view3.Sample(sampler1, input.texcoord);
  }
  if (view_index == NULL_2D_POSITION) texel = view0.Load(int3(0, 0, 0));
  return texel * (pixel_constants[0] + float4(1.0, 1.0, 1.0, 1.0));
}

// The grid's textures are one tile of one colour, 32 x 32 texels.
#define GRID_TEXTURE_SIDE 32

// The texel at `texel_position` of the view at window position `view_index`, into `texel`. A
// slot of the 2D table names the null 2D view or a texture, so every such position is covered.
#define LOAD_VIEW \
  texel = MARKER; \
  if (view_index == NULL_2D_POSITION) texel = view0.Load(texel_position); \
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

// Corner 0 to 3 of the one quad the renderer draws per instance (indices 0, 1, 2, 0, 2, 3):
// top left, top right, bottom right, bottom left. Outside a quad-instanced draw every corner is
// the top left one, so the quad is not drawn. The grid's quads are several to a draw, and the
// whole part of the record's first u is the fetch slot whose texture the quad shows. A grid
// texture has one colour, so the vertices read it, at the texel that the quad's centre shows,
// and the quad's pixels read no texture (lavapipe would run every position's read for every
// pixel). The other quads read theirs in the pixel stage.
QuadOut VSQuads(QuadIn input) {
  float2 pick = float2(0.0, 0.0);
  if (input.corner == 1) pick = float2(1.0, 0.0);
  if (input.corner == 2) pick = float2(1.0, 1.0);
  if (input.corner == 3) pick = float2(0.0, 1.0);
  if (draw_modes.y != 4) pick = float2(0.0, 0.0);
  float3 position = float3(lerp(input.rectangle.xy, input.rectangle.zw, pick), 0.5);
  QuadOut output;
  output.position = TO_CLIP(position);
  output.texcoord = lerp(input.texture_rectangle.xy, input.texture_rectangle.zw, pick);
  uint slot = (uint)floor(input.texture_rectangle.x);
  // This compiler indexes no constant array by a variable: the slot's register by its number.
  uint4 slot_views = views_2d[0];
  if (slot >= 4) slot_views = views_2d[1];
  if (slot >= 8) slot_views = views_2d[2];
  if (slot >= 12) slot_views = views_2d[3];
  uint view_index = slot_views.x;
  if (slot % 4 == 1) view_index = slot_views.y;
  if (slot % 4 == 2) view_index = slot_views.z;
  if (slot % 4 == 3) view_index = slot_views.w;
  int3 texel_position = int3(GRID_TEXTURE_SIDE / 2, GRID_TEXTURE_SIDE / 2, 0);
  float4 texel;
  LOAD_VIEW
  output.cell_colour = texel;
  return output;
}

// The grid's quads, drawn unfiltered in the colour of their textures.
float4 PSGrid(QuadOut input) : SV_Target {
  return input.cell_colour;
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
