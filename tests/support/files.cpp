#include "tests/support/files.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Test programs run by the thousand; each leaves the temporary folder as it
// found it. Only the process that made a folder removes it, not a child that
// happens to exit through the same destructors.
struct MadeFolders {
  pid_t owner = getpid();
  std::set<std::filesystem::path> folders;
  ~MadeFolders() {
    if (getpid() != owner) return;
    std::error_code ignored;
    for (const auto& folder : folders) std::filesystem::remove_all(folder, ignored);
  }
};

MadeFolders& madeFolders() {
  static MadeFolders made;
  return made;
}

}  // namespace

std::string scratchFolder(const std::string& name) {
  auto folder = std::filesystem::temp_directory_path() / ("tessaloom-" + name + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  madeFolders().folders.insert(folder);
  return folder.string();
}

std::string freshFolder(const std::string& name) {
  std::string folder = scratchFolder(name);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}
