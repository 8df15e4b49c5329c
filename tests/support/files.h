// Folders and files of one test.
#pragma once

#include <string>

// A fresh empty folder for one test.
std::string freshFolder(const std::string& name);
std::string readFile(const std::string& path);
