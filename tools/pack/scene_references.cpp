// What a scene file refers to that Assimp passes over in silence: an OBJ's
// material library that is not there, a usemtl that names no material, and
// the animations of an MD5 mesh kept beside it under other names. Each
// leaves the scene drawn otherwise than its author saw it, so each is said.
#include "platform/console.h"
#include "platform/platform.h"
#include "tools/pack/importer.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

namespace fs = std::filesystem;

namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

std::string trimmed(const char* begin, const char* end) {
  while (begin < end && std::isspace((unsigned char)*begin)) ++begin;
  while (end > begin && std::isspace((unsigned char)end[-1])) --end;
  return std::string(begin, end);
}

// Calls take(keyword, rest of line) for each line of the file that starts
// with one of the keywords. The file is read in large blocks: an OBJ of
// millions of faces has as many lines, and only a few of them matter.
template <class Take>
void scanKeywordLines(const fs::path& path, std::initializer_list<const char*> keywords, Take take) {
  FILE* file = openFile(textOf(path), "rb");
  if (!file) return;
  std::vector<char> block(1 << 20);
  size_t kept = 0;  // bytes of an unfinished line carried to the next block
  for (;;) {
    size_t got = std::fread(block.data() + kept, 1, block.size() - kept, file);
    size_t size = kept + got;
    bool last = got == 0;
    const char* at = block.data();
    const char* end = block.data() + size;
    for (;;) {
      const char* newline = static_cast<const char*>(std::memchr(at, '\n', size_t(end - at)));
      if (!newline && !last) break;
      const char* lineEnd = newline ? newline : end;
      const char* start = at;
      while (start < lineEnd && (*start == ' ' || *start == '\t')) ++start;
      for (const char* keyword : keywords) {
        size_t length = std::strlen(keyword);
        if (size_t(lineEnd - start) > length && std::memcmp(start, keyword, length) == 0 &&
            std::isspace((unsigned char)start[length]))
          take(keyword, trimmed(start + length, lineEnd));
      }
      if (!newline) break;
      at = newline + 1;
    }
    if (last) break;
    kept = size_t(end - at);
    if (kept == block.size()) kept = 0;  // a line longer than a block matters to no one here
    std::memmove(block.data(), at, kept);
  }
  std::fclose(file);
}

void checkObjMaterials(Import& import) {
  std::vector<std::string> libraries;
  std::vector<std::string> used;
  scanKeywordLines(import.path, {"mtllib", "usemtl"}, [&](const char* keyword, const std::string& name) {
    (keyword[0] == 'm' ? libraries : used).push_back(name);
  });
  std::set<std::string> defined;
  auto define = [&](const fs::path& library) {
    scanKeywordLines(library, {"newmtl"}, [&](const char*, const std::string& name) { defined.insert(name); });
  };
  bool allRead = true;
  for (const std::string& library : libraries) {
    FoundFile found = findSceneFile(import.files, import.files.folder / library);
    if (found.result == FileLookup::Found) {
      define(found.path);
      continue;
    }
    if (found.result == FileLookup::Outside) {  // warned of as Assimp asked for it
      allRead = false;
      continue;
    }
    // Assimp then reads the library named after the OBJ file, if there is one.
    fs::path ownName = pathOf(import.path).filename().replace_extension(".mtl");
    FoundFile fallback = findSceneFile(import.files, import.files.folder / ownName);
    if (fallback.result == FileLookup::Found) {
      define(fallback.path);
      import.warn("mtllib \"" + library + "\": the material library is not found beside the scene; " +
                  textOf(ownName) + " is read in its place");
    } else {
      allRead = false;
      import.warn("mtllib \"" + library + "\": the material library is not found beside the scene; its materials are drawn in grey");
    }
  }
  // Without the whole library every name may be one of the missing file's.
  if (!allRead) return;
  std::set<std::string> unknown;
  for (const std::string& name : used)
    if (!defined.count(name)) unknown.insert(name);
  for (const std::string& name : unknown)
    import.warn("usemtl \"" + name + "\": " +
                (libraries.empty() ? std::string("the file names no material library") : "no material library defines it") +
                "; drawn in grey");
}

// Assimp reads an MD5 mesh's animation only from the file of the mesh's own
// name with .md5anim; files beside it under other names (walk.md5anim,
// run.md5anim) are left out without a word.
void hintMd5Animations(Import& import) {
  const fs::path mesh = import.files.folder / pathOf(import.path).filename();
  const std::string own = lowered(textOf(mesh.stem()));
  std::vector<std::string> others;
  std::error_code error;
  for (fs::directory_iterator entry(import.files.folder, error), end; !error && entry != end; entry.increment(error)) {
    const fs::path& path = entry->path();
    if (lowered(textOf(path.extension())) == ".md5anim" && lowered(textOf(path.stem())) != own)
      others.push_back(textOf(path.filename()));
  }
  if (others.empty()) return;
  std::sort(others.begin(), others.end());
  std::string list;
  for (const std::string& name : others) list += (list.empty() ? "" : ", ") + name;
  import.hint("animations beside the mesh that are not read with it: " + list + "; Assimp reads only " +
              textOf(mesh.stem()) + ".md5anim, so copy the one to play to that name");
}

}  // namespace

void checkSceneReferences(Import& import) {
  std::string extension = lowered(textOf(pathOf(import.path).extension()));
  if (extension == ".obj") checkObjMaterials(import);
  else if (extension == ".md5mesh") hintMd5Animations(import);
}
