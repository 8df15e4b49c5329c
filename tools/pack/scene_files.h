// The files a scene may bring into its package, and how its references find
// them. A scene names other files (buffers, material libraries, pictures),
// and a saver is shared: a reference that reaches out of the scene's folder
// (`../../.ssh/id_ed25519`, an absolute path, a symlink) would copy a file
// the user never chose into every copy of it. So both our own reads and
// Assimp's go through one rule: a file is read only when its real path (every
// symlink and `..` resolved) lies in the scene's folder tree or in a tree
// the user allowed with --allow-outside.
#pragma once

#include <assimp/DefaultIOSystem.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

struct Import;

struct SceneFiles {
  std::vector<std::string> allowOutside;  // as given on the command line
  std::filesystem::path scene;  // the scene file's real path: always readable
  std::filesystem::path folder;  // the scene's folder as given, absolute
  std::vector<std::filesystem::path> roots;  // real folders (or files) whose trees may be read
  std::set<std::filesystem::path> refused;  // real paths already warned of
  std::map<std::filesystem::path, std::vector<std::string>> listings;  // folders read for case-blind lookups
};

// Sets the scene file and the readable trees: its folder's, then each of
// allowOutside's. Throws ImportError for an --allow-outside path that does
// not exist.
void openSceneFiles(SceneFiles& files, const std::string& scenePath);

enum class FileLookup { Found, Outside, Missing, NotAFile };
struct FoundFile {
  FileLookup result = FileLookup::Missing;
  std::filesystem::path path;  // the real path, unless Missing
};

// Where a path leads: the file itself, or else the one whose name differs
// only in case, folder by folder, as on the case-blind file systems scenes
// were often made on. Outside when its real path lies in no readable tree,
// NotAFile for a folder, a FIFO or a device.
FoundFile findSceneFile(SceneFiles& files, const std::filesystem::path& path);

// Why a file is refused: where it really is, and how to allow it.
std::string outsideWarning(const SceneFiles& files, const std::filesystem::path& real);

// Reads a picture a material names: as written (percent escapes decoded,
// backslashes as folder separators), then by its last name beside the
// scene (where a Windows path such as C:\maps\wood.bmp leads), then with
// each picture extension pack reads when it has none. False, with one
// warning starting with `where`, when no readable file is found.
bool readTextureFile(Import& import, const std::string& reference, const std::string& where, std::vector<uint8_t>& bytes,
                     std::string& used);

// Assimp's file access under the same rule. Refused files are warned of
// once (through import) and seem not to exist.
class SceneIOSystem : public Assimp::DefaultIOSystem {
public:
  explicit SceneIOSystem(Import& import) : import(import) {}
  bool Exists(const char* file) const override;
  Assimp::IOStream* Open(const char* file, const char* mode = "rb") override;

private:
  // The real path to open, or empty (after a warning when it lies outside).
  std::filesystem::path allowed(const char* file) const;
  Import& import;
};

// Warnings about the files a scene refers to that Assimp passes over in
// silence: an OBJ's material library that is missing and a usemtl naming no
// material; animation files beside an MD5 mesh that are not read with it.
void checkSceneReferences(Import& import);
