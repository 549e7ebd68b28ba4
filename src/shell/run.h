// The program's entry: start-up in its fixed order, then the event loop.
#pragma once

namespace shell {

// Registers the facilities, the program's operations (the updater, the workspace state and
// commands) and the hooks, builds the application context on its own thread and runs the event
// loop. Returns the exit code once the loop has ended; fatal start-up failures end the process
// with status 101.
int run(int argc, char** argv);

}  // namespace shell
