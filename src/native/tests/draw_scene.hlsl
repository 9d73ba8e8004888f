// The shaders of the draw tests' scene. The pixel shader writes the first pixel constant plus
// the per-draw block's quad-instancing word (byte 0x2C4), so a target's value shows that the
// draw ran with its constants bound. VSMain places stream 0's positions; VSQuad, for
// quad-instanced draws, covers the target from the vertex index alone.
cbuffer PixelConstants : register(b1) {
  float4 pixel_c0;
};
cbuffer DrawConstants : register(b2) {
  uint4 draw_words[49];
};

float4 VSMain(float2 position : POSITION) : SV_Position {
  return float4(position, 0, 1);
}

float4 VSQuad(uint id : SV_VertexID) : SV_Position {
  float2 uv = float2((id << 1) & 2, id & 2);
  return float4(uv * float2(2, -2) + float2(-1, 1), 0, 1);
}

float PSMain(float4 position : SV_Position) : SV_Target {
  return pixel_c0.x + (float)draw_words[44].y;
}
