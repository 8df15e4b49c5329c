// Collada lens settings read from the file itself: Assimp 5.2 loses the
// <perspective> values and hands over a field of view of about 0.8
// degrees. A small scan of the tags is enough: the values sit in
// <library_cameras>, and each camera is placed by an <instance_camera> in
// a <node>, whose id Assimp gives the camera as its name.
#include "tools/pack/importer.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// The value of attribute name in the tag's text, or empty.
std::string attribute(const std::string& tag, const char* name) {
  std::string key = std::string(" ") + name + "=";
  size_t at = tag.find(key);
  if (at == std::string::npos) return "";
  at += key.size();
  if (at >= tag.size() || (tag[at] != '"' && tag[at] != '\'')) return "";
  size_t end = tag.find(tag[at], at + 1);
  return end == std::string::npos ? "" : tag.substr(at + 1, end - at - 1);
}

std::string tagName(const std::string& tag) {
  size_t end = tag.find_first_of(" \t\r\n/>", 1);
  return tag.substr(1, end == std::string::npos ? std::string::npos : end - 1);
}

}  // namespace

float ColladaLens::verticalDegrees(float fallbackAspect) const {
  if (yfov) return *yfov;
  if (!xfov) return 0;
  float ratio = aspect && *aspect > 0 ? *aspect : fallbackAspect;
  return 2 * std::atan(std::tan(*xfov / 2 / 57.29578f) / ratio) * 57.29578f;
}

std::map<std::string, ColladaLens> readColladaLenses(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();

  std::map<std::string, ColladaLens> byCamera;  // by the camera's id
  std::map<std::string, std::string> instances;  // node name -> camera id
  std::vector<std::string> nodes;  // open <node>s, innermost last
  std::string camera;
  ColladaLens lens;
  for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
    size_t end = text.find('>', at);
    if (end == std::string::npos) break;
    std::string tag = text.substr(at, end - at + 1);
    if (tag.rfind("<!--", 0) == 0 || tag.rfind("<?", 0) == 0) continue;
    bool closing = tag.size() > 1 && tag[1] == '/';
    bool empty = tag.size() > 2 && tag[tag.size() - 2] == '/';
    std::string name = closing ? tag.substr(2, tag.find_first_of(" >", 2) - 2) : tagName(tag);
    if (name == "node") {
      if (closing) {
        if (!nodes.empty()) nodes.pop_back();
      } else if (!empty) {
        // Assimp names a node by its id, and by its name only without one.
        std::string id = attribute(tag, "id");
        nodes.push_back(id.empty() ? attribute(tag, "name") : id);
      }
    } else if (name == "instance_camera" && !closing && !nodes.empty()) {
      std::string url = attribute(tag, "url");
      if (!url.empty() && url[0] == '#') instances[nodes.back()] = url.substr(1);
    } else if (name == "camera" && !nodes.size()) {
      if (closing) {
        if (!camera.empty()) byCamera[camera] = lens;
        camera.clear();
      } else {
        camera = attribute(tag, "id");
        lens = ColladaLens{};
      }
    } else if (!camera.empty() && !closing && !empty) {
      float value = std::strtof(text.c_str() + end + 1, nullptr);
      if (!std::isfinite(value)) continue;
      if (name == "yfov") lens.yfov = value;
      else if (name == "xfov") lens.xfov = value;
      else if (name == "aspect_ratio") lens.aspect = value;
      else if (name == "znear") lens.znear = value;
      else if (name == "zfar") lens.zfar = value;
    }
  }
  std::map<std::string, ColladaLens> lenses;
  for (const auto& [node, id] : instances)
    if (auto found = byCamera.find(id); found != byCamera.end()) lenses[node] = found->second;
  return lenses;
}
