// Reads what the renderer binds for a draw through the draw root signature's space-0 mirrors:
// the three constant buffers at b0-b2, the default views at t0-t3, the last view a shader can
// name (heap index 15) as t15, and the sampler at sampler-heap index 0 as s0.
cbuffer VertexConstants : register(b0) {
  float4 vertex_value;
};
cbuffer PixelConstants : register(b1) {
  float4 pixel_value;
};
cbuffer DrawConstants : register(b2) {
  float4 draw_value;
};
Texture2D<float4> white_view : register(t0);
Texture2D<float4> null_2d_view : register(t1);
Texture3D<float4> null_3d_view : register(t2);
TextureCube<float4> null_cube_view : register(t3);
Texture2D<float4> view_15 : register(t15);
SamplerState sampler_0 : register(s0);

float4 VSMain(uint id : SV_VertexID) : SV_Position {
  float2 uv = float2((id << 1) & 2, id & 2);
  return float4(uv * float2(2, -2) + float2(-1, 1), 0, 1);
}

// Each component is assigned on its own: the build-time compiler mixes up constant buffers in
// a float4 constructor whose last argument is a texture read.
float4 PSMain(float4 position : SV_Position) : SV_Target {
  float4 nulls = null_2d_view.Load(int3(0, 0, 0)) + null_3d_view.Load(int4(0, 0, 0, 0)) +
                 null_cube_view.Sample(sampler_0, float3(1, 0, 0));
  float4 result;
  result.x = white_view.Sample(sampler_0, float2(0.5, 0.5)).r * vertex_value.x;
  result.y = pixel_value.x;
  result.z = draw_value.x;
  result.w = dot(nulls, float4(1, 1, 1, 1)) + view_15.Load(int3(0, 0, 0)).r;
  return result;
}
