// The studio's GTK 3 front end.
#pragma once

// Opens the window (with the scene named on the command line, if any) and
// runs until it is closed; returns the process exit code.
int runStudio(int argc, char** argv);
