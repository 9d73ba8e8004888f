// Reads what the renderer binds with the whole heaps, through the draw root signature's space-0
// mirrors: the per-draw block (b2) names heap indices. The test's views are at heap indices 4
// to 7 and its point sampler at sampler index 5; slots 0 to 2 are loaded, slot 3 (the 2 x 1
// texture 1, 0) is sampled between its texel centres, which a point sampler reads as 1 and the
// default linear one as 0.75.
cbuffer DrawConstants : register(b2) {
  uint4 views_2d[8];
  uint4 views_3d_cube[16];
  uint4 samplers[8];
};
Texture2D<float4> view4 : register(t4);
Texture2D<float4> view5 : register(t5);
Texture2D<float4> view6 : register(t6);
Texture2D<float4> view7 : register(t7);
SamplerState default_sampler : register(s0);
SamplerState point_sampler : register(s5);

float4 VSMain(uint id : SV_VertexID) : SV_Position {
  float2 uv = float2((id << 1) & 2, id & 2);
  return float4(uv * float2(2, -2) + float2(-1, 1), 0, 1);
}

#define LOAD_AT(component, index)                                 \
  if (index == 4) result.component = view4.Load(int3(0, 0, 0)).r; \
  if (index == 5) result.component = view5.Load(int3(0, 0, 0)).r; \
  if (index == 6) result.component = view6.Load(int3(0, 0, 0)).r;

float4 PSMain(float4 position : SV_Position) : SV_Target {
  float4 result = float4(-1, -1, -1, -1);
  LOAD_AT(x, views_2d[0].x)
  LOAD_AT(y, views_2d[0].y)
  LOAD_AT(z, views_2d[0].z)
  float2 between = float2(0.375, 0.5);
  if (views_2d[0].w == 7 && samplers[0].w == 5) result.w = view7.Sample(point_sampler, between).r;
  if (views_2d[0].w == 7 && samplers[0].w == 0) {
    result.w = view7.Sample(default_sampler, between).r;
  }
  return result;
}
