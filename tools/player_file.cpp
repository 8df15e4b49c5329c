// Finding the player a saver is built from.
#include "tools/player_file.h"

#include "platform/console.h"
#include "platform/platform.h"

#include <filesystem>
#include <stdexcept>
#include <vector>

std::string findPlayer(const std::string& given, bool windows) {
  namespace fs = std::filesystem;
  // A player named outright is taken as it is: reading it says precisely
  // what is wrong with it (missing, a folder, not one of ours).
  if (!given.empty()) return given;
  std::vector<fs::path> candidates;
  fs::path toolFolder = pathOf(GetModuleFileName()).parent_path();
  // Installed, the players live in a folder of their own, the same way
  // from the tool wherever the tree was installed to.
  fs::path installedFolder = toolFolder / TESSALOOM_PLAYER_FROM_TOOL;
  if (!windows) {
    candidates.push_back(toolFolder / "tessaloom");
    candidates.push_back(installedFolder / "tessaloom");
  } else {
    // The tool normally runs from build/bin/ of a clone whose Windows build
    // sits beside it in build-windows/.
    candidates.push_back(toolFolder / "tessaloom.scr");
    candidates.push_back(installedFolder / "tessaloom.scr");
    candidates.push_back(toolFolder.parent_path().parent_path() / "build-windows" / "bin" / "tessaloom.scr");
    candidates.push_back(fs::current_path() / "build-windows" / "bin" / "tessaloom.scr");
  }
  std::string looked;
  for (const fs::path& candidate : candidates) {
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return textOf(candidate.lexically_normal());
    looked += (looked.empty() ? "" : ", ") + textOf(candidate.lexically_normal());
  }
  if (windows)
    throw std::runtime_error("no Windows player found (looked at " + looked +
                             "); build it with scripts/build-windows or name it with --player");
  throw std::runtime_error(looked + ": no player there (give one with --player)");
}
