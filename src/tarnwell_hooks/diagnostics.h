// The diagnostic hooks' process-wide counts: the physics texts, the draw mix and the resource
// origins. The hooks themselves are declared with the guest code module that calls them.
#pragma once

namespace tarnwell::hooks {

// Empties the counts and maps of the diagnostic hooks as at process start, all but the running
// total of physics reports (which the runtime's statistics hold too); for tests only.
void ResetDiagnosticsForTesting();

}  // namespace tarnwell::hooks
