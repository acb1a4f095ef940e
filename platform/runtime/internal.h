// Shared between the run-time's own sources.
#pragma once

namespace runtime {

void ResetHeap();

}  // namespace runtime
