#pragma once

namespace varnelo {

// Lowers the priority of the calling thread below the window thread's. Long
// work on a thread of its own (an export, a journal restore) then gives way
// whenever the window thread wakes, instead of sharing a small machine's
// cores with it evenly. Best effort: where the platform refuses (or has no
// way to ask), nothing changes.
void LowerThisThreadsPriority();

}  // namespace varnelo
