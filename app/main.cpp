// Tesmor's entry point: the virtual PC takes the user's terminal and runs the
// program's main block on it.
#include "app/terminal_core.h"
#include "platform/host/top_level.h"

int main(int argc, char** argv) { return host::Main(argc, argv, TerminalCore::MainBlock); }
