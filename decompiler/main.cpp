/*
 * Hands RunKabrev to RunConsoleProgram, whose result becomes the exit code.
 */
#include "decompiler/decompiler.h"

int main(int argc, char** argv) { return kab::RunConsoleProgram(argc, argv, kab::RunKabrev); }
