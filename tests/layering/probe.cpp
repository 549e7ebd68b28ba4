// Compiled once per forbidden include (see CMakeLists.txt): each build must fail because the
// header cannot be found from the layer that tries to include it.
#include PROBE_INCLUDE

int main() { return 0; }
