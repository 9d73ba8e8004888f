// Which instruction sets the vector paths may use on this processor.
#pragma once

namespace rex::cpu {

// True when the processor runs AVX2 code and no test has turned it off.
bool HasAvx2();

// Makes HasAvx2 answer false while disabled is true, so that tests also run the paths that
// processors without AVX2 take.
void DisableAvx2ForTesting(bool disabled);

// True when the processor runs SSSE3 code and no test has turned it off.
bool HasSsse3();

// Makes HasSsse3 answer false while disabled is true, as DisableAvx2ForTesting does for AVX2.
void DisableSsse3ForTesting(bool disabled);

}  // namespace rex::cpu
