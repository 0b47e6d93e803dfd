// Scheduling priority of the calling thread, on the 0..1 scale the screens and libraries state.
#pragma once

namespace kit {

// Sets the calling thread's priority from 0 (lowest) to 1 (highest), 0.5 being the default.
// A raise the process may not make leaves the thread as it is. Answers whether it took.
bool setCurrentThreadPriority(double priority);

}  // namespace kit
