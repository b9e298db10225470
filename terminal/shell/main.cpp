/*
 * Entry point: hands argc and argv to RunKestrum and returns its result as the exit code.
 */
#include "VantorApp.h"

int main(int argc, char** argv) { return RunKestrum(argc, argv); }
