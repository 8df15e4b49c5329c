// glTF's STEP keys, read again from the file: Assimp 5.2 keeps the keys of a
// STEP sampler but not the mode, so the baking would blend between them.
#include "platform/console.h"
#include "tools/pack/importer.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using nlohmann::json;

// The JSON text of a .gltf file, or of a .glb file's first chunk (read
// alone: the binary chunk after it may be large).
std::string gltfJsonText(const std::string& path) {
  std::ifstream in(pathOf(path), std::ios::binary);
  char header[20] = {};
  in.read(header, sizeof header);
  if (in.gcount() < std::streamsize(sizeof header) || std::memcmp(header, "glTF", 4) != 0) {
    in.clear();
    in.seekg(0);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, header + at, 4);
    return v;  // glTF is little-endian, as every machine the tool runs on
  };
  uint32_t length = u32(12);
  if (u32(16) != 0x4E4F534A || length > u32(8)) return {};  // no JSON chunk, or one longer than the file says
  std::string text(length, '\0');
  in.read(text.data(), length);
  text.resize(size_t(in.gcount()));
  return text;
}

// The name Assimp gives a glTF node: its own, else its place in the array.
std::string nodeName(const json& nodes, size_t index) {
  const json& node = nodes[index];
  if (node.contains("name") && node["name"].is_string() && !node["name"].get<std::string>().empty())
    return node["name"].get<std::string>();
  return "nodes[" + std::to_string(index) + "]";
}

uint8_t partOf(const std::string& path) {
  if (path == "translation") return stepPosition;
  if (path == "rotation") return stepRotation;
  if (path == "scale") return stepScaling;
  return 0;
}

}  // namespace

std::unordered_map<const aiNodeAnim*, uint8_t> steppedChannels(Import& import) {
  std::unordered_map<const aiNodeAnim*, uint8_t> stepped;
  if (import.format != SourceFormat::Gltf || import.source->mNumAnimations == 0) return stepped;
  json doc = json::parse(gltfJsonText(import.path), nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("animations") || !doc["animations"].is_array()) return stepped;
  const json& animations = doc["animations"];
  const json nodes = doc.contains("nodes") && doc["nodes"].is_array() ? doc["nodes"] : json::array();
  // Assimp makes one animation of each of the file's, in the file's order.
  if (animations.size() != import.source->mNumAnimations) {
    import.warn("the file's animations do not match what Assimp read; STEP keys are blended");
    return stepped;
  }

  for (size_t a = 0; a < animations.size(); ++a) {
    const json& animation = animations[a];
    if (!animation.is_object() || !animation.contains("channels") || !animation.contains("samplers")) continue;
    const json& samplers = animation["samplers"];
    std::unordered_map<std::string, uint8_t> parts;  // node name -> stepped parts
    for (const json& channel : animation["channels"]) {
      if (!channel.is_object() || !channel.contains("sampler") || !channel.contains("target")) continue;
      const json& sampler = channel["sampler"];
      const json& target = channel["target"];
      if (!sampler.is_number_unsigned() || !samplers.is_array() || sampler.get<size_t>() >= samplers.size()) continue;
      const json& used = samplers[sampler.get<size_t>()];
      if (!used.is_object() || !used.contains("interpolation") || used["interpolation"] != "STEP") continue;
      if (!target.is_object() || !target.contains("node") || !target["node"].is_number_unsigned() ||
          target["node"].get<size_t>() >= nodes.size() || !target.contains("path") || !target["path"].is_string())
        continue;
      parts[nodeName(nodes, target["node"].get<size_t>())] |= partOf(target["path"].get<std::string>());
    }
    const aiAnimation* source = import.source->mAnimations[a];
    for (unsigned c = 0; c < source->mNumChannels; ++c) {
      auto found = parts.find(source->mChannels[c]->mNodeName.C_Str());
      if (found != parts.end() && found->second) stepped[source->mChannels[c]] = found->second;
    }
  }
  return stepped;
}
