// Entry of virelda-launcher: everything else lives in the launcher library so
// that tests can drive it.
#include "launcher/main.h"

int main(int argc, char **argv) { return launcher_main(argc, argv); }
