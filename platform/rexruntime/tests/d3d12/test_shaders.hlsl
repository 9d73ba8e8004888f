// A full-screen triangle in one constant colour: the smallest pipeline the tests draw with.
float4 VSMain(uint id : SV_VertexID) : SV_Position {
  float2 uv = float2((id << 1) & 2, id & 2);
  return float4(uv * float2(2, -2) + float2(-1, 1), 0, 1);
}

float4 PSMain(float4 position : SV_Position) : SV_Target {
  return float4(1.0, 0.5, 0.25, 1.0);
}
