// The shaders of the draw tests' scene. The pixel shader writes the first pixel constant plus
// the per-draw block's quad-instancing word (byte 0x2C4), so a target's value shows that the
// draw ran with its constants bound. VSMain places stream 0's positions; VSQuad, for
// quad-instanced draws, covers the target from the vertex index alone. PSTexture reads fetch
// slot 0's 2D view at the window position that the per-draw block names for it, as the
// renderer's shaders read it.
cbuffer PixelConstants : register(b1) { float4 pixel_c0; };
cbuffer DrawConstants : register(b2) { uint4 draw_words[49]; };

float4 VSMain(float2 position : POSITION) : SV_Position { return float4(position, 0, 1); }

float4 VSQuad(uint id : SV_VertexID) : SV_Position {
  float2 uv = float2((id << 1) & 2, id & 2);
  return float4(uv * float2(2, -2) + float2(-1, 1), 0, 1);
}

float PSMain(float4 position : SV_Position) : SV_Target {
  return pixel_c0.x + (float)draw_words[44].y;
}

// The 2D views a window can hold: the null view at 0, textures from 3 (1 and 2 are the null 3D
// and cube views).
Texture2D<float4> view0 : register(t0);
Texture2D<float4> view3 : register(t3);
Texture2D<float4> view4 : register(t4);
Texture2D<float4> view5 : register(t5);
Texture2D<float4> view6 : register(t6);
Texture2D<float4> view7 : register(t7);
Texture2D<float4> view8 : register(t8);
Texture2D<float4> view9 : register(t9);
Texture2D<float4> view10 : register(t10);
Texture2D<float4> view11 : register(t11);
Texture2D<float4> view12 : register(t12);
Texture2D<float4> view13 : register(t13);
Texture2D<float4> view14 : register(t14);
Texture2D<float4> view15 : register(t15);

#define READ_AT(position, view) \
  if (index == position) texel = view.Load(int3(0, 0, 0));

// The texel's red and green bytes as red + 256 * green.
float PSTexture(float4 position : SV_Position) : SV_Target {
  uint index = draw_words[0].x;
  float4 texel = float4(0, 0, 0, 0);
  READ_AT(0, view0)
  READ_AT(3, view3)
  READ_AT(4, view4)
  READ_AT(5, view5)
  READ_AT(6, view6)
  READ_AT(7, view7)
  READ_AT(8, view8)
  READ_AT(9, view9)
  READ_AT(10, view10)
  READ_AT(11, view11)
  READ_AT(12, view12)
  READ_AT(13, view13)
  READ_AT(14, view14)
  READ_AT(15, view15)
  return floor(texel.r * 255 + 0.5) + 256 * floor(texel.g * 255 + 0.5);
}
