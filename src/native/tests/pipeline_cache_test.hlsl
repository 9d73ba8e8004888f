// A vertex shader that reads a declared stream (POSITION), an element that pipeline creation
// points at a stream from the shader's fetches (TEXCOORD0), and one left on input slot 15
// (TEXCOORD1), and writes them out for the pixel shader to show.
struct VertexInput {
  float2 position : POSITION;
  float2 uv : TEXCOORD0;
  float unsupplied : TEXCOORD1;
};

struct PixelInput {
  float4 position : SV_Position;
  float4 value : TEXCOORD0;
};

PixelInput VSMain(VertexInput input) {
  PixelInput output;
  output.position = float4(input.position, 0, 1);
  output.value = float4(input.uv, input.unsupplied, 1);
  return output;
}

float4 PSMain(PixelInput input) : SV_Target {
  return input.value;
}
