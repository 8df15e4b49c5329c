// Which files a scene may read, and how its references find them (see
// scene_files.h for the rule).
#include "tools/pack/scene_files.h"

#include "platform/console.h"

#include "tools/pack/importer.h"


#include <algorithm>
#include <cctype>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

// True when path lies in root's tree (both real paths).
bool within(const fs::path& path, const fs::path& root) {
  return std::mismatch(root.begin(), root.end(), path.begin(), path.end()).first == root.end();
}

const std::vector<std::string>& listing(SceneFiles& files, const fs::path& folder) {
  auto found = files.listings.find(folder);
  if (found != files.listings.end()) return found->second;
  std::vector<std::string>& names = files.listings[folder];
  std::error_code error;
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
    names.push_back(textOf(entry->path().filename()));
  // Sorted, so that of two names differing only in case the same one is
  // always taken.
  std::sort(names.begin(), names.end());
  return names;
}

// The path, with each part that does not exist replaced by the entry of its
// folder whose name differs only in case; empty when there is none.
fs::path matchIgnoringCase(SceneFiles& files, const fs::path& path) {
  std::error_code error;
  if (fs::exists(path, error)) return path;
  fs::path at = path.root_path();
  for (const fs::path& part : path.relative_path()) {
    fs::path next = at / part;
    if (part == "." || part == ".." || fs::exists(next, error)) {
      at = next;
      continue;
    }
    const std::string wanted = lowered(textOf(part));
    const std::vector<std::string>& names = listing(files, at);
    auto match = std::find_if(names.begin(), names.end(), [&](const std::string& name) { return lowered(name) == wanted; });
    if (match == names.end()) return {};
    at /= *match;
  }
  return at;
}

std::string percentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit((unsigned char)text[i + 1]) &&
        std::isxdigit((unsigned char)text[i + 2])) {
      out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool readWhole(const fs::path& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

}  // namespace

void openSceneFiles(SceneFiles& files, const std::string& scenePath) {
  std::error_code error;
  fs::path absolute = fs::absolute(pathOf(scenePath), error);
  files.folder = absolute.parent_path();
  files.scene = fs::weakly_canonical(absolute, error);
  files.roots = {fs::weakly_canonical(files.folder, error)};
  for (const std::string& allowed : files.allowOutside) {
    fs::path real = fs::canonical(pathOf(allowed), error);
    if (error) throw ImportError("--allow-outside " + allowed + ": " + error.message());
    files.roots.push_back(real);
  }
}

FoundFile findSceneFile(SceneFiles& files, const fs::path& path) {
  std::error_code error;
  fs::path onDisk = matchIgnoringCase(files, fs::absolute(path, error).lexically_normal());
  if (onDisk.empty()) return {};
  FoundFile found{FileLookup::Found, fs::canonical(onDisk, error)};
  if (error) return {};
  // The scene file itself is what the user named; everything else must
  // lie in a tree the user allowed.
  if (found.path != files.scene &&
      std::none_of(files.roots.begin(), files.roots.end(), [&](const fs::path& root) { return within(found.path, root); }))
    found.result = FileLookup::Outside;
  else if (!fs::is_regular_file(found.path, error))
    found.result = FileLookup::NotAFile;
  return found;
}

std::string outsideWarning(const SceneFiles& files, const fs::path& real) {
  return "it is " + textOf(real) + ", outside the scene's folder " +
         textOf(files.roots.front()) + " (--allow-outside PATH lets pack read it)";
}

bool readTextureFile(Import& import, const std::string& reference, const std::string& where, std::vector<uint8_t>& bytes,
                     std::string& used) {
  if (reference.empty()) {
    import.warn(where + ": the texture has no file name; drawn without it");
    return false;
  }
  std::string name = percentDecoded(reference);
  std::replace(name.begin(), name.end(), '\\', '/');
  // A Windows path (C:/maps/wood.bmp) names a place on its author's machine;
  // only its last name means something here.
  bool windowsPath = name.size() >= 2 && std::isalpha((unsigned char)name[0]) && name[1] == ':';
  if (windowsPath) name.erase(0, 2);
  const fs::path folder = import.files.folder;
  const fs::path written = folder / pathOf(name);
  const fs::path besideScene = folder / pathOf(name).filename();
  std::vector<fs::path> candidates;
  if (!windowsPath) candidates.push_back(written);
  candidates.push_back(besideScene);
  if (!pathOf(name).has_extension()) {
    // Quake skins and some exporters name a picture without its
    // extension; the formats pack reads are tried in a fixed order, so
    // the same files always give the same picture.
    for (const char* extension : {".png", ".tga", ".jpg", ".jpeg", ".bmp", ".gif", ".psd", ".hdr", ".rgb", ".rgba", ".sgi"})
      for (size_t base = 0, bases = candidates.size(); base < bases; ++base)
        candidates.push_back(pathOf(textOf(candidates[base]) + extension));
  }
  FoundFile outside;
  for (const fs::path& candidate : candidates) {
    FoundFile found = findSceneFile(import.files, candidate);
    if (found.result == FileLookup::Outside && outside.path.empty()) outside = found;
    if (found.result != FileLookup::Found) continue;
    if (!readWhole(found.path, bytes)) {
      import.warn(where + ": " + textOf(found.path) + " cannot be read; drawn without it");
      return false;
    }
    used = textOf(found.path);
    return true;
  }
  if (!outside.path.empty()) {
    import.files.refused.insert(outside.path);
    import.warn(where + " is not read: " + outsideWarning(import.files, outside.path) + "; drawn without it");
  } else {
    import.warn(where + ": file " + textOf(written.lexically_normal()) + " not found; drawn without it");
  }
  return false;
}

fs::path SceneIOSystem::allowed(const char* file) const {
  FoundFile found = findSceneFile(import.files, pathOf(file));
  if (found.result == FileLookup::Found) return found.path;
  if (found.result == FileLookup::Outside && import.files.refused.insert(found.path).second) {
    // Named as the scene names it: Assimp puts the scene's folder in front.
    std::string reference = file;
    for (const std::string& folder : {textOf(import.files.folder), import.directory})
      if (!folder.empty() && reference.rfind(folder + "/", 0) == 0) {
        reference.erase(0, folder.size() + 1);
        break;
      }
    import.warn("\"" + reference + "\" is not read: " + outsideWarning(import.files, found.path));
  }
  return {};
}

bool SceneIOSystem::Exists(const char* file) const { return !allowed(file).empty(); }

Assimp::IOStream* SceneIOSystem::Open(const char* file, const char* mode) {
  if (std::string(mode).find_first_of("wa+") != std::string::npos) return nullptr;  // reading only
  fs::path path = allowed(file);
  // Assimp opens UTF-8 names (wide on Windows).
  return path.empty() ? nullptr : DefaultIOSystem::Open(textOf(path).c_str(), mode);
}
