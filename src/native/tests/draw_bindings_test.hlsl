// Reads what the renderer binds for a draw through the draw root signature's space-0 mirrors:
// the three constant buffers at b0-b2, the null views at window positions 0-2, the first
// texture at position 3, and the last view and sampler a window holds (position 15) as t15 and
// s15, beside the default sampler at position 0.
cbuffer VertexConstants : register(b0) {
  float4 vertex_value;
};
cbuffer PixelConstants : register(b1) {
  float4 pixel_value;
};
cbuffer DrawConstants : register(b2) {
  float4 draw_value;
};
Texture2D<float4> null_2d_view : register(t0);
Texture3D<float4> null_3d_view : register(t1);
TextureCube<float4> null_cube_view : register(t2);
Texture2D<float4> first_texture : register(t3);
Texture2D<float4> last_texture : register(t15);
SamplerState default_sampler : register(s0);
SamplerState last_sampler : register(s15);

float4 VSMain(uint id : SV_VertexID) : SV_Position {
  float2 uv = float2((id << 1) & 2, id & 2);
  return float4(uv * float2(2, -2) + float2(-1, 1), 0, 1);
}

// Each component is assigned on its own: the build-time compiler mixes up constant buffers in
// a float4 constructor whose last argument is a texture read. The last texture is 2 x 1 (0 and
// 1), read between its texel centres: a point sampler gives 0, a linear one 0.25.
float4 PSMain(float4 position : SV_Position) : SV_Target {
  float4 nulls = null_2d_view.Load(int3(0, 0, 0)) + null_3d_view.Load(int4(0, 0, 0, 0)) +
                 null_cube_view.Sample(default_sampler, float3(1, 0, 0));
  float2 between = float2(0.375, 0.5);
  float4 result;
  result.x = vertex_value.x;
  result.y = pixel_value.x;
  result.z = draw_value.x;
  result.w = dot(nulls, float4(1, 1, 1, 1)) + first_texture.Load(int3(0, 0, 0)).r +
             last_texture.Sample(last_sampler, between).r +
             10 * last_texture.Sample(default_sampler, between).r;
  return result;
}
