// Which way is up. glTF is Y-up by definition, and Assimp turns Collada
// and Blender scenes upright from what the file says; FBX says it in its
// settings, which Assimp passes on without applying. The other formats do
// not say, so the geometry is asked: something that stands on feet, legs or
// wheels stands on them, and a flat terrain or city block lies with its
// broad side up. Without such evidence the axis stays as Assimp hands it
// over, which is right for most files.
#include "tools/pack/importer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>

namespace {

const char* const axisNames[6] = {"+x", "+y", "+z", "-x", "-y", "-z"};
const char* const optionNames[6] = {"x", "y", "z", "-x", "-y", "-z"};

// Triangles Assimp hands over, in the scene's space at rest.
struct Triangle {
  std::array<aiVector3D, 3> corners;
};

constexpr size_t triangleBudget = 200'000;

std::vector<Triangle> restTriangles(const aiScene* scene) {
  size_t total = 0;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) total += scene->mMeshes[m]->mNumFaces;
  size_t stride = std::max<size_t>(1, total / triangleBudget);
  std::vector<Triangle> triangles;
  struct Pending {
    const aiNode* node;
    aiMatrix4x4 parent;
  };
  std::vector<Pending> stack = {{scene->mRootNode, aiMatrix4x4()}};
  size_t seen = 0;
  while (!stack.empty()) {
    Pending pending = stack.back();
    stack.pop_back();
    aiMatrix4x4 world = pending.parent * pending.node->mTransformation;
    for (unsigned i = 0; i < pending.node->mNumMeshes; ++i) {
      if (pending.node->mMeshes[i] >= scene->mNumMeshes) continue;
      const aiMesh* mesh = scene->mMeshes[pending.node->mMeshes[i]];
      for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        if (face.mNumIndices != 3 || seen++ % stride) continue;
        Triangle t;
        for (int k = 0; k < 3; ++k) t.corners[k] = world * mesh->mVertices[face.mIndices[k]];
        triangles.push_back(t);
      }
    }
    for (unsigned c = 0; c < pending.node->mNumChildren; ++c) stack.push_back({pending.node->mChildren[c], world});
  }
  return triangles;
}

// What the model rests on when the direction `down` (axis, sign) is down:
// the parts of its surface within a thin slab at its lowest, rasterised
// into a grid across the other two axes and counted as connected patches.
struct Support {
  int patches = 0;
  int cells = 0;  // of grid x grid
  float spanU = 0, spanV = 0;  // how far the patches reach across, as shares
};

constexpr int grid = 24;
constexpr float slab = 0.04f;  // of the extent along the axis

Support supportTowards(const std::vector<Triangle>& triangles, const aiVector3D& low, const aiVector3D& high, int axis,
                       float sign) {
  int u = (axis + 1) % 3, v = (axis + 2) % 3;
  float extent = high[axis] - low[axis];
  float lowest = sign < 0 ? low[axis] : high[axis];
  auto depth = [&](const aiVector3D& p) { return (p[axis] - lowest) * -sign; };  // 0 at the lowest, grows upwards
  float limit = slab * extent;
  float sizeU = std::max(high[u] - low[u], 1e-20f), sizeV = std::max(high[v] - low[v], 1e-20f);
  std::vector<uint8_t> cells(grid * grid, 0);
  for (const Triangle& t : triangles) {
    if (std::min({depth(t.corners[0]), depth(t.corners[1]), depth(t.corners[2])}) > limit) continue;
    // Sample the triangle densely enough that no cell it crosses is missed.
    float reach = 0;
    for (int k = 0; k < 3; ++k) {
      const aiVector3D& a = t.corners[k];
      const aiVector3D& b = t.corners[(k + 1) % 3];
      reach = std::max({reach, std::fabs(a[u] - b[u]) / sizeU, std::fabs(a[v] - b[v]) / sizeV});
    }
    int steps = std::clamp(int(std::ceil(reach * grid * 2)), 1, grid * 2);
    for (int i = 0; i <= steps; ++i)
      for (int j = 0; i + j <= steps; ++j) {
        float a = float(i) / steps, b = float(j) / steps;
        aiVector3D p = t.corners[0] + (t.corners[1] - t.corners[0]) * a + (t.corners[2] - t.corners[0]) * b;
        if (depth(p) > limit) continue;
        int cu = std::clamp(int((p[u] - low[u]) / sizeU * grid), 0, grid - 1);
        int cv = std::clamp(int((p[v] - low[v]) / sizeV * grid), 0, grid - 1);
        cells[cu * grid + cv] = 1;
      }
  }
  Support support;
  int minU = grid, maxU = -1, minV = grid, maxV = -1;
  std::vector<int> stack;
  for (int start = 0; start < grid * grid; ++start) {
    if (cells[start] != 1) continue;
    ++support.patches;
    stack.push_back(start);
    cells[start] = 2;
    while (!stack.empty()) {
      int cell = stack.back();
      stack.pop_back();
      ++support.cells;
      int cu = cell / grid, cv = cell % grid;
      minU = std::min(minU, cu), maxU = std::max(maxU, cu), minV = std::min(minV, cv), maxV = std::max(maxV, cv);
      for (int du = -1; du <= 1; ++du)
        for (int dv = -1; dv <= 1; ++dv) {
          int nu = cu + du, nv = cv + dv;
          if (nu < 0 || nv < 0 || nu >= grid || nv >= grid || cells[nu * grid + nv] != 1) continue;
          cells[nu * grid + nv] = 2;
          stack.push_back(nu * grid + nv);
        }
    }
  }
  if (support.patches) support.spanU = float(maxU - minU + 1) / grid, support.spanV = float(maxV - minV + 1) / grid;
  return support;
}

// Feet, legs or wheels: separate patches spread across both ways.
bool standsOnFeet(const Support& s) { return s.patches >= 2 && s.spanU >= 0.35f && s.spanV >= 0.35f; }
// A flat base: one patch under a good share of the footprint.
bool standsOnBase(const Support& s) { return s.patches == 1 && s.cells >= grid * grid / 4; }

UpDecision guessFromGeometry(const aiScene* scene) {
  UpDecision keep{"y", "", false};
  std::vector<Triangle> triangles = restTriangles(scene);
  if (triangles.empty()) return keep;
  aiVector3D low(1e30f), high(-1e30f);
  for (const Triangle& t : triangles)
    for (const aiVector3D& p : t.corners)
      for (int a = 0; a < 3; ++a) low[a] = std::min(low[a], p[a]), high[a] = std::max(high[a], p[a]);
  aiVector3D size = high - low;
  if (!(size.x >= 0 && size.y >= 0 && size.z >= 0) || !std::isfinite(size.x + size.y + size.z)) return keep;

  // Authors work Y-up or Z-up, and a Y-up author's 3DS file arrives with
  // its top towards -z: the guess chooses among +y, +z and -z only. Files
  // that seem to stand on their side or upside down are far more often a
  // shape the rules misread (a winged figure on its wing tips).
  //
  // Flat: a terrain or a city block, its thinnest extent well under the
  // others, lies with its broad side up; which side is the one its
  // (single-sided) ground faces.
  std::array<int, 3> order = {0, 1, 2};
  std::sort(order.begin(), order.end(), [&](int a, int b) { return size[a] < size[b]; });
  int thin = order[0];
  if (size[thin] < 0.2f * size[order[1]]) {
    if (thin == 1) return {"y", "flat, its broad side across y", false};
    if (thin == 0) return {"y", "flat across x, which is no author's up axis", true};
    double facing = 0, area = 0;
    for (const Triangle& t : triangles) {
      aiVector3D normal = (t.corners[1] - t.corners[0]) ^ (t.corners[2] - t.corners[0]);
      double twice = normal.Length();
      if (!(twice > 0)) continue;
      facing += normal[thin];
      area += twice;
    }
    double share = area > 0 ? facing / area : 0;
    if (std::fabs(share) > 0.3)
      return {share < 0 ? "-z" : "z", std::string("flat, its broad side faces ") + (share < 0 ? "-z" : "+z"), false};
    return {"y", "flat across z, but its broad side faces both ways", true};
  }

  // Standing: the direction whose lowest parts are feet; today's axis wins
  // when it has them too, and so does a tie between other axes.
  std::array<Support, 6> supports;
  for (int d : {1, 2, 5}) supports[d] = supportTowards(triangles, low, high, d % 3, d < 3 ? -1.0f : 1.0f);
  // supports[d] is what the model rests on when axisNames[d] is up.
  if (standsOnFeet(supports[1])) return {"y", "it stands on " + std::to_string(supports[1].patches) + " feet at its lowest y", false};
  int best = -1;
  bool tie = false;
  for (int d : {2, 5}) {  // +z, -z
    if (!standsOnFeet(supports[d])) continue;
    if (best < 0 || supports[d].patches > supports[best].patches) best = d, tie = false;
    else if (supports[d].patches == supports[best].patches) tie = true;
  }
  if (best >= 0 && !tie) {
    const char* down = axisNames[(best + 3) % 6];
    return {optionNames[best],
            "it stands on " + std::to_string(supports[best].patches) + " feet at its lowest along " + down, false};
  }
  if (best >= 0) return {"y", "feet at both ends of z", true};
  if (!standsOnFeet(supports[1]) && !standsOnBase(supports[1]))
    for (int d : {2, 5})
      if (standsOnBase(supports[d]))
        return {"y", std::string("no feet or base at its lowest y, but a flat base when ") + axisNames[d] + " is up", true};
  return keep;
}

// FBX's global settings: UpAxis 0, 1 or 2 and UpAxisSign 1 or -1.
bool fbxUpAxis(const aiScene* scene, std::string& axis) {
  if (!scene->mMetaData) return false;
  int32_t up = 1, sign = 1;
  if (!scene->mMetaData->Get("UpAxis", up)) return false;
  scene->mMetaData->Get("UpAxisSign", sign);
  if (up < 0 || up > 2) return false;
  axis = optionNames[up + (sign < 0 ? 3 : 0)];
  return true;
}

// The formats that carry no up axis, and 3DS, whose reader turns every
// file as if its author worked Z-up.
bool saysNothingOfUp(const Import& import) {
  if (import.format == SourceFormat::ThreeDs || import.format == SourceFormat::Ase ||
      import.format == SourceFormat::Off || import.format == SourceFormat::QuakeModel)
    return true;
  std::string extension = std::filesystem::path(import.path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const char* e : {".obj", ".stl", ".ply", ".ac", ".ac3d", ".acc"})
    if (extension == e) return true;
  return false;
}

}  // namespace

const char* upAxisName(const std::string& option) {
  for (int d = 0; d < 6; ++d)
    if (option == optionNames[d]) return axisNames[d];
  return "+y";
}

UpDecision decideUpAxis(const Import& import, const PackOptions& options) {
  if (!options.up.empty()) return {options.up, "--up", false};
  switch (import.format) {
    case SourceFormat::Gltf:
      return {"y", "glTF is Y-up", false};
    case SourceFormat::Collada:
    case SourceFormat::Blender:
      return {"y", "the file says so", false};
    case SourceFormat::Fbx: {
      std::string axis;
      if (fbxUpAxis(import.source, axis)) return {axis, "the file says so", false};
      return {"y", "the file does not say; FBX's default", false};
    }
    default:
      break;
  }
  if (!saysNothingOfUp(import)) return {"y", "as the reader hands it over", false};
  UpDecision guess = guessFromGeometry(import.source);
  if (guess.reason.empty()) guess.reason = "kept: nothing in its shape says otherwise";
  else guess.reason = (guess.uncertain ? "kept: " : "guessed: ") + guess.reason;
  return guess;
}
