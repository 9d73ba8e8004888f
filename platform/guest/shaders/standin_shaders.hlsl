// The native replacements of the stand-in's shaders, shader model 5.0. They are bound with the
// renderer's draw root signature and read its space-0 mirrors: the vertex and pixel constants
// and DrawConstants at b0 to b2, the first sixteen samplers at s0 to s15, and the views below
// heap index 128 as t<index>. The shader-view index of a slot's 2D view comes from DrawConstants.

cbuffer VertexConstants : register(b0) {
  float4 vertex_constants[256];
};

cbuffer PixelConstants : register(b1) {
  float4 pixel_constants[256];
};

// DrawConstants as the renderer lays it out, by 16-byte register.
cbuffer DrawConstants : register(b2) {
  uint4 views_2d[8];            // c0: per fetch slot, four slots to a register
  uint4 other_views[24];        // c8: 3D and cube views, sampler indices
  uint4 other_constants[13];    // c32: boolean and loop constants, declaration modes
  float4 screen_transform;      // c45: pixels to clip space, or (1, 1, 0, 0)
  float4 depth_transform;       // c46: xy, depth scale and offset
};

Texture2D view0 : register(t0);
Texture2D view1 : register(t1);
Texture2D view2 : register(t2);
Texture2D view3 : register(t3);
Texture2D view4 : register(t4);
Texture2D view5 : register(t5);
Texture2D view6 : register(t6);
Texture2D view7 : register(t7);
SamplerState sampler0 : register(s0);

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

// Fetch slot 0's 2D view, chosen by its index among the first eight views.
float4 PSTextured(TexturedOut input) : SV_Target {
  uint index = views_2d[0].x;
  float4 texel = float4(0.0, 0.0, 0.0, 0.0);
  if (index == 0) texel = view0.Sample(sampler0, input.texcoord);
  if (index == 1) texel = view1.Sample(sampler0, input.texcoord);
  if (index == 2) texel = view2.Sample(sampler0, input.texcoord);
  if (index == 3) texel = view3.Sample(sampler0, input.texcoord);
  if (index == 4) texel = view4.Sample(sampler0, input.texcoord);
  if (index == 5) texel = view5.Sample(sampler0, input.texcoord);
  if (index == 6) texel = view6.Sample(sampler0, input.texcoord);
  if (index == 7) texel = view7.Sample(sampler0, input.texcoord);
  return texel * (pixel_constants[0] + float4(1.0, 1.0, 1.0, 1.0));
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
