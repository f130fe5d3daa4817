// The program's start routine.
#pragma once

namespace pairwick::app {

// Starts Pairwick and runs it until its window is closed; ends the process (status 0 after a
// normal close, 1 without a display or after a start-up failure, 2 for a bad command line).
[[noreturn]] void run(int argc, char** argv);

}  // namespace pairwick::app
