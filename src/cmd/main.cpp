/*
 * Passes the command line unchanged to cmd::Run, whose result becomes the process's exit status.
 */
#include "cmd/interpreter.h"

int main(int argc, char** argv) { return cmd::Run(argc, argv); }
