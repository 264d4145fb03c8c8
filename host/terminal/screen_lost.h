#pragma once

// The exit status of a run whose screen could not be written.
constexpr int exitScreenLost = 4;

// Ends the run at once when the console's output cannot be written (a full
// device, an I/O error, a terminal that hung up): what the user cannot see
// must not go on, and nothing more is written to any image. Gives the
// terminal back, says why on standard error where it still can, and exits
// with exitScreenLost. error: the errno of the failed write.
[[noreturn]] void screenLost(int error);
