/*
 * Hands the command line to runStudio, whose result becomes the exit code.
 */
#include "studio/studio_window.h"

int main(int argc, char** argv) { return runStudio(argc, argv); }
