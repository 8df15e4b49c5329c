// Which player a saver is built from: the Linux player beside the tool, or
// the Windows player (tessaloom.scr) of a Windows build.
#pragma once

#include <string>

// The player to append a package to. given, when not empty, is taken as it
// is (--player). Otherwise the Linux player is `tessaloom` beside this tool
// (a build tree) or in the installed players' folder (libexec/tessaloom/ of
// an installed tree), and the Windows player the first `tessaloom.scr` of:
// beside this tool, in the installed players' folder,
// build-windows/bin/ of the clone this tool was built in, build-windows/bin/
// under the current folder. Throws std::runtime_error naming the places
// looked at when no player is there.
std::string findPlayer(const std::string& given, bool windows);
