/*
 * Writes small glTF scenes as JSON text with their binary data embedded as base64, and takes scene
 * files through the packer's import. A test can stop at the imported scene, or go on to pack it,
 * load the package and draw its first frame headless. The pixels of such a frame reduce to a few
 * brightness figures that tests can compare.
 */
#include "tests/support/gltf_scene.h"
#include "tests/support/files.h"
#include "render/extensions.h"
#include "render/frame.h"
#include "tools/headless_frames.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

const fs::path testModels = "/usr/share/assimp/models";

fs::path scratch() {
  return scratchFolder("pack-test");
}

fs::path folderFor(const std::string& name) {
  fs::path folder = scratch() / name;
  fs::create_directories(folder);
  return folder;
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the file
// before a caller goes on to read it.
void writeText(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

void writeBytes(const fs::path& path, const void* data, size_t size) {
  std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
}

bool warned(const Import& import, const std::string& text) {
  for (const std::string& warning : import.warnings)
    if (warning.find(text) != std::string::npos) return true;
  return false;
}

std::string base64(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes form one 24-bit number, cut into four 6-bit digits; missing bytes count as 0 and
    // their digits become "=". The bytes 77, 97, 110 give "TWFu", and 77 alone gives "TQ==".
    uint32_t n = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) | (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += digits[n >> 18 & 63];
    out += digits[n >> 12 & 63];
    out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? digits[n & 63] : '=';
  }
  return out;
}

// Returns members without enclosing braces, for gltf() to place in the document.
std::string GltfBuffers::json() const {
  std::string out = "\"buffers\":[{\"byteLength\":" + std::to_string(data.size()) +
                    ",\"uri\":\"data:application/octet-stream;base64," + base64(data) + "\"}],\"bufferViews\":[";
  for (size_t i = 0; i < views.size(); ++i) out += (i ? "," : "") + views[i];
  out += "],\"accessors\":[";
  for (size_t i = 0; i < accessors.size(); ++i) out += (i ? "," : "") + accessors[i];
  return out + "]";
}


// The body is pasted between two commas, so it must hold at least one member and have no comma at
// either end.
std::string gltf(const std::string& body, const GltfBuffers& buffers) {
  return "{\"asset\":{\"version\":\"2.0\"},\"scene\":0," + body + "," + buffers.json() + "}";
}

// Numbers the corners in order, so 9 floats give indices 0, 1, 2. Indices are 16-bit, which limits
// a mesh to 65536 corners. The accessor numbers hold only in a document written with the same
// buffers. A negative material leaves the member out.
std::string triangleMesh(GltfBuffers& buffers, const std::vector<float>& positions, int material) {
  std::vector<uint16_t> indices;
  for (size_t i = 0; i < positions.size() / 3; ++i) indices.push_back(uint16_t(i));
  int p = buffers.add(positions, 5126, "VEC3", 3);
  int i = buffers.add(indices, 5123, "SCALAR", 1);
  return "{\"primitives\":[{\"attributes\":{\"POSITION\":" + std::to_string(p) + "},\"indices\":" + std::to_string(i) +
         (material >= 0 ? ",\"material\":" + std::to_string(material) : "") + "}]}";
}

std::vector<uint8_t> firstFrame(const std::string& scenePath, Import& import, PackOptions options) {
  options.scenePath = scenePath;
  options.outputPath = (scratch() / "view.pkg").string();
  options.packageOnly = true;
  options.quiet = true;
  packScene(options, import);
  HeadlessGl gl(160, 120);
  // Declared after gl, so it is destroyed before gl.
  SceneRelease release;
  Presentation presentation = loadPackage(options.outputPath);
  setDefaultGlState();
  initialiseExtensions();
  return drawSceneAt(gl, 0, packageCamera(presentation));
}

Luminance luminance(const std::vector<uint8_t>& pixels) {
  Luminance out;
  double sum = 0;
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    int value = int(std::lround(0.299 * pixels[i] + 0.587 * pixels[i + 1] + 0.114 * pixels[i + 2]));
    // Nearly black pixels count as background and stay out of the mean. Pure green gives 0.587 x
    // 255, rounded to 150, and is counted.
    if (value <= 3) continue;
    sum += value;
    ++out.covered;
    out.brightest = std::max(out.brightest, value);
  }
  out.mean = out.covered ? sum / double(out.covered) : 0;
  return out;
}

// Stops after import and validation, so unlike firstFrame it needs no GL context and packs
// nothing.
std::unique_ptr<Import> importFile(const fs::path& path, PackOptions options) {
  auto import = std::make_unique<Import>();
  options.scenePath = path.string();
  options.quiet = true;
  importScene(*import, options);
  validateScene(import->scene);
  return import;
}

