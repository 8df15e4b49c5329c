// Folders and files of one test.
#pragma once

#include <string>

// The folder tessaloom-NAME-PID in the system's temporary folder, created if
// missing; it and everything in it are removed when the test program exits.
std::string scratchFolder(const std::string& name);
// The same folder, emptied first.
std::string freshFolder(const std::string& name);
std::string readFile(const std::string& path);
