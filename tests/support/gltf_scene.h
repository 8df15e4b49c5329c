// Scene files that tests write for the packer: small glTF files with their
// buffers inline, and the import of a file as pack runs it.
#pragma once

#include "tools/pack/importer.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

// Debian's assimp-testmodels.
extern const std::filesystem::path testModels;

// A folder of this test process for scene files.
std::filesystem::path scratch();
void writeText(const std::filesystem::path& path, const std::string& text);
std::string base64(const std::vector<uint8_t>& bytes);

// Builds the buffer, views and accessors of a small glTF file; the test
// writes the rest of the JSON around them.
struct GltfBuffers {
  std::vector<uint8_t> data;
  std::vector<std::string> accessors;
  std::vector<std::string> views;

  // componentType 5126 float, 5123 unsigned short; returns the accessor index.
  template <class T>
  int add(const std::vector<T>& values, int componentType, const char* type, int components);
  std::string json() const;
};

template <class T>
int GltfBuffers::add(const std::vector<T>& values, int componentType, const char* type, int components) {
  while (data.size() % 4) data.push_back(0);
  size_t offset = data.size();
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(values.data());
  data.insert(data.end(), bytes, bytes + values.size() * sizeof(T));
  std::ostringstream accessor;
  accessor << "{\"bufferView\":" << accessors.size() << ",\"componentType\":" << componentType
           << ",\"count\":" << values.size() / components << ",\"type\":\"" << type << "\"";
  if (std::string(type) == "VEC3" && componentType == 5126) {
    // Positions need their bounds.
    float low[3] = {1e30f, 1e30f, 1e30f}, high[3] = {-1e30f, -1e30f, -1e30f};
    for (size_t i = 0; i < values.size(); ++i) low[i % 3] = std::min(low[i % 3], float(values[i])), high[i % 3] = std::max(high[i % 3], float(values[i]));
    accessor << ",\"min\":[" << low[0] << "," << low[1] << "," << low[2] << "],\"max\":[" << high[0] << "," << high[1] << "," << high[2] << "]";
  }
  accessor << "}";
  accessors.push_back(accessor.str());
  views.push_back("{\"buffer\":0,\"byteOffset\":" + std::to_string(offset) +
                  ",\"byteLength\":" + std::to_string(values.size() * sizeof(T)) + "}");
  return int(accessors.size() - 1);
}

std::string gltf(const std::string& body, const GltfBuffers& buffers);

// A triangle mesh accessor set: positions (and uvs) as given, indices in order.
std::string triangleMesh(GltfBuffers& buffers, const std::vector<float>& positions, int material = -1);

// Packs the scene to a bare package and draws its first frame headless, as
// the probe does; RGBA pixels, 160 x 120, bottom row first.
std::vector<uint8_t> firstFrame(const std::string& scenePath, Import& import, PackOptions options = {});

// The luminance (0.299 r + 0.587 g + 0.114 b, rounded) of the pixels of an
// RGBA frame that stand out from its black background.
struct Luminance {
  double mean = 0;
  int brightest = 0;
  size_t covered = 0;
};
Luminance luminance(const std::vector<uint8_t>& pixels);

// The file imported as pack imports it (quietly), and validated.
std::unique_ptr<Import> importFile(const std::filesystem::path& path, PackOptions options = {});
