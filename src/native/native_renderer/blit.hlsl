// The renderer's full-target blit: one triangle over the whole target, which reads the source
// texture (t0) and writes it out, changed as the mode bits in g_mode ask:
//   1: red, green and blue rounded to the precision of the console's 7e3 float format;
//   2: alpha saturated to 0..1;
//   4: red, green and blue looked up in the display gamma ramp (t1, 256 x 1), interpolated;
//   8: the nearest source texel instead of a filtered sample (depth sources);
//  16: the source has the target's size: the texel under each pixel, which is what the filtered
//      sample gives at the texel centres that the pixels then hit (a hint for the host's choice
//      of shader, which PSMain does without).
// Both samplers are static samplers of the blit root signature that keep to mip level 0:
// s0 filters linearly, s1 takes the nearest texel; both clamp.
// PSMain does every mode. PSCopy (mode 0) and PSGammaRamp (mode 4) are the same steps for their
// mode alone: a driver that runs both sides of every branch (as lavapipe does) then leaves out
// the work of the modes that are off. PSCopyTexels and PSGammaRampTexels are the two with mode
// 16: a load costs lavapipe a fraction of a filtered sample.
// Written in the subset of HLSL that the build-time compiler takes: no calls to functions of
// our own (macros instead), no conditional operator, no log2 or exp2.
Texture2D<float4> source_texture : register(t0);
Texture2D<float4> gamma_ramp : register(t1);
SamplerState linear_sampler : register(s0);
SamplerState point_sampler : register(s1);

cbuffer BlitParams : register(b0) {
  uint g_mode;
};

struct BlitVertex {
  float4 position : SV_Position;
  float2 uv : TEXCOORD0;
};

BlitVertex VSMain(uint id : SV_VertexID) {
  BlitVertex vertex;
  vertex.uv = float2((id << 1) & 2, id & 2);
  vertex.position = float4(vertex.uv.x * 2.0 - 1.0, 1.0 - vertex.uv.y * 2.0, 0.0, 1.0);
  return vertex;
}

// 7e3: 3-bit exponent, 7-bit mantissa, no sign; the largest value is 31.875 and the step below
// 0.25 is 2^-10. For v in [2^e, 2^(e+1)) the step is 2^(e-7). round() rounds ties to even.
#define ROUND_TO_7E3(v)             \
  v = clamp(v, 0.0, 31.875);        \
  step_size = 1.0 / 1024.0;         \
  if (v >= 0.25) step_size *= 2.0;  \
  if (v >= 0.5) step_size *= 2.0;   \
  if (v >= 1.0) step_size *= 2.0;   \
  if (v >= 2.0) step_size *= 2.0;   \
  if (v >= 4.0) step_size *= 2.0;   \
  if (v >= 8.0) step_size *= 2.0;   \
  if (v >= 16.0) step_size *= 2.0;  \
  v = round(v / step_size) * step_size;

// The ramp entry of x in 0..1 is x * 255; between two entries the ramp is interpolated.
#define APPLY_GAMMA_RAMP(v, channel)                                  \
  ramp_position = saturate(v) * 255.0;                                \
  ramp_low = floor(ramp_position);                                    \
  ramp_high = min(ramp_low + 1.0, 255.0);                             \
  v = lerp(gamma_ramp.Load(int3(ramp_low, 0, 0)).channel,             \
           gamma_ramp.Load(int3(ramp_high, 0, 0)).channel, ramp_position - ramp_low);

#define SAMPLE_LINEAR(c) c = source_texture.Sample(linear_sampler, input.uv);
#define LOAD_UNDER_PIXEL(c) c = source_texture.Load(int3(input.position.xy, 0));

#define APPLY_GAMMA_RAMP_RGB(c) \
  APPLY_GAMMA_RAMP(c.r, r)      \
  APPLY_GAMMA_RAMP(c.g, g)      \
  APPLY_GAMMA_RAMP(c.b, b)

// The ramp applied to the colour `c` of a shader that does the ramp alone.
#define RAMP_ONLY            \
  float ramp_position;       \
  float ramp_low;            \
  float ramp_high;           \
  APPLY_GAMMA_RAMP_RGB(c)

float4 PSMain(BlitVertex input) : SV_Target {
  float4 c;
  if ((g_mode & 8) != 0) {
    c = source_texture.Sample(point_sampler, input.uv);
  } else {
    SAMPLE_LINEAR(c)
  }
  float step_size;
  if ((g_mode & 1) != 0) {
    ROUND_TO_7E3(c.r)
    ROUND_TO_7E3(c.g)
    ROUND_TO_7E3(c.b)
  }
  if ((g_mode & 2) != 0) {
    c.a = saturate(c.a);
  }
  float ramp_position;
  float ramp_low;
  float ramp_high;
  if ((g_mode & 4) != 0) {
    APPLY_GAMMA_RAMP_RGB(c)
  }
  return c;
}

float4 PSCopy(BlitVertex input) : SV_Target {
  float4 c;
  SAMPLE_LINEAR(c)
  return c;
}

float4 PSGammaRamp(BlitVertex input) : SV_Target {
  float4 c;
  SAMPLE_LINEAR(c)
  RAMP_ONLY
  return c;
}

float4 PSCopyTexels(BlitVertex input) : SV_Target {
  float4 c;
  LOAD_UNDER_PIXEL(c)
  return c;
}

float4 PSGammaRampTexels(BlitVertex input) : SV_Target {
  float4 c;
  LOAD_UNDER_PIXEL(c)
  RAMP_ONLY
  return c;
}
