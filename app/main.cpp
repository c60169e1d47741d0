// sna: the command-line host of the MorvelinSNA plug-in.
#include "app/commands/Commands.h"

int main(int argc, char** argv) { return runCommandLine(argc, argv); }
