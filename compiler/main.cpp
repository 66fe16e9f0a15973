/*
 * Hands the command line to RunConsoleProgram, whose ConsoleProgram parameter selects
 * RunKabmaker's two-argument overload.
 */
#include "compiler/driver.h"

int main(int argc, char** argv) { return kab::RunConsoleProgram(argc, argv, kab::RunKabmaker); }
