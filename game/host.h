// The game host: the window, the main loop and the order in which it calls
// the client core each fixed step and each frame.
#pragma once
#include "game/args.h"

// Runs the game as the arguments say; the process's exit status.
int host_run(const GameArgs *a);
// Entry of the game executable: reads the command line and runs.
int game_main(int argc, char **argv);
