#include "cli/run.h"

// Hands the arguments to run_program and returns its exit status.
int main(int argc, char** argv) { return gadrin::run_program(argc, argv); }
