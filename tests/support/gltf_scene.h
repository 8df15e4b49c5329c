// Scene files that tests write for the packer: small glTF files with their
// buffers inline, and the import of a file as pack runs it.
#pragma once

#include "tools/pack/importer.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

// Debian's assimp-testmodels.
extern const std::filesystem::path testModels;

// A folder of this test process for scene files.
std::filesystem::path scratch();
// A folder of its own in scratch() for each scene, so that pictures beside
// one scene are not found by another.
std::filesystem::path folderFor(const std::string& name);
void writeText(const std::filesystem::path& path, const std::string& text);
std::string base64(const std::vector<uint8_t>& bytes);

void writeBytes(const std::filesystem::path& path, const void* data, size_t size);

// Whether one of the import's warnings holds the text.
bool warned(const Import& import, const std::string& text);

// A glTF document and its one binary buffer, written as NAME.gltf beside
// NAME.bin, or as one NAME.glb.
struct GltfWriter {
  using json = nlohmann::json;
  json doc = {{"asset", {{"version", "2.0"}}}, {"scene", 0}, {"scenes", {{{"nodes", json::array()}}}}};
  std::vector<uint8_t> bin;

  int view(const void* data, size_t size) {
    while (bin.size() % 4) bin.push_back(0);
    doc["bufferViews"].push_back({{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", size}});
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    bin.insert(bin.end(), bytes, bytes + size);
    return int(doc["bufferViews"].size() - 1);
  }

  // Float accessors of SCALAR, VEC3 or VEC4; min and max as glTF wants.
  int floats(const std::vector<float>& values, const std::string& type) {
    size_t width = type == "SCALAR" ? 1 : type == "VEC3" ? 3 : 4;
    std::vector<float> low(width, 1e30f), high(width, -1e30f);
    for (size_t i = 0; i < values.size(); ++i)
      low[i % width] = std::min(low[i % width], values[i]), high[i % width] = std::max(high[i % width], values[i]);
    doc["accessors"].push_back({{"bufferView", view(values.data(), values.size() * 4)},
                                {"componentType", 5126},
                                {"count", values.size() / width},
                                {"type", type},
                                {"min", low},
                                {"max", high}});
    return int(doc["accessors"].size() - 1);
  }

  // A mesh of the triangles given as corner positions; returns its index.
  int mesh(const std::vector<float>& positions, int material = -1) {
    json primitive = {{"attributes", {{"POSITION", floats(positions, "VEC3")}}}};
    if (material >= 0) primitive["material"] = material;
    doc["meshes"].push_back({{"primitives", {primitive}}});
    return int(doc["meshes"].size() - 1);
  }

  // A root node; returns its index.
  int node(json fields) {
    doc["nodes"].push_back(std::move(fields));
    doc["scenes"][0]["nodes"].push_back(doc["nodes"].size() - 1);
    return int(doc["nodes"].size() - 1);
  }

  // An animation of one channel per (node, path, times, values, interpolation).
  struct Channel {
    int node;
    std::string path;
    std::vector<float> times, values;
    std::string interpolation = "LINEAR";
  };
  void animation(const std::string& name, const std::vector<Channel>& channels) {
    json animation = {{"channels", json::array()}, {"samplers", json::array()}};
    if (!name.empty()) animation["name"] = name;
    for (const Channel& c : channels) {
      animation["samplers"].push_back({{"input", floats(c.times, "SCALAR")},
                                       {"output", floats(c.values, c.path == "rotation" ? "VEC4" : "VEC3")},
                                       {"interpolation", c.interpolation}});
      animation["channels"].push_back(
          {{"sampler", animation["samplers"].size() - 1}, {"target", {{"node", c.node}, {"path", c.path}}}});
    }
    doc["animations"].push_back(animation);
  }

  std::filesystem::path write(const std::filesystem::path& folder, const std::string& name, bool binary = false) {
    json out = doc;
    out["buffers"] = {{{"byteLength", bin.size()}}};
    if (binary) {
      std::string text = out.dump();
      while (text.size() % 4) text += ' ';
      std::vector<uint8_t> body = bin;
      while (body.size() % 4) body.push_back(0);
      auto u32 = [](std::vector<uint8_t>& to, uint32_t v) {
        for (int i = 0; i < 4; ++i) to.push_back(uint8_t(v >> (8 * i)));
      };
      std::vector<uint8_t> glb = {'g', 'l', 'T', 'F'};
      u32(glb, 2);
      u32(glb, uint32_t(12 + 8 + text.size() + 8 + body.size()));
      u32(glb, uint32_t(text.size()));
      u32(glb, 0x4E4F534A);  // JSON
      glb.insert(glb.end(), text.begin(), text.end());
      u32(glb, uint32_t(body.size()));
      u32(glb, 0x004E4942);  // BIN
      glb.insert(glb.end(), body.begin(), body.end());
      std::filesystem::path path = folder / (name + ".glb");
      writeBytes(path, glb.data(), glb.size());
      return path;
    }
    out["buffers"][0]["uri"] = name + ".bin";
    writeBytes(folder / (name + ".bin"), bin.data(), bin.size());
    std::filesystem::path path = folder / (name + ".gltf");
    std::ofstream(path) << out.dump();
    return path;
  }
};


// Builds the buffer, views and accessors of a small glTF file; the test
// writes the rest of the JSON around them: for tests that write the JSON
// as text (GltfWriter builds the whole document).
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
