// Pools of light on large faces. The player lights each vertex and blends
// the colours across the face, so a point or spot light whose pool falls
// inside a face larger than the pool never shows: its corners lie in the
// dark. The faces under a pool are split until their edges are short
// against the pool (a share of the light's distance, narrowed for a spot's
// cone), only there, and no further than a cap allows. Edges are split
// where they are, whichever triangle asks, so neighbours share the new
// corners and no seam opens between them.
#include "render/math.h"
#include "tools/pack/importer.h"
#include "tools/pack/same_math.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

namespace {

// An edge is split while it is longer than this share of its distance to
// the light (times the spot's narrowing): about five edges across a pool.
constexpr float edgeShare = 0.4f;
// The cap: triangles added in all, and halvings of any one edge.
constexpr size_t mostAddedTriangles = 100000;
constexpr int mostPasses = 8;
constexpr uint32_t maxSubMeshVertices = 65536;  // indices are 16-bit
// Spots light a little past their cone's edge's vertices: faces that far
// out are refined too, so the edge of the pool is drawn where it is.
constexpr float coneMargin = 10 / 57.29578f;

struct Pool {
  Vector3 position;
  bool spot = false;
  Vector3 axis{0, 0, -1};
  float cosReach = -1;  // cosine of the cone's half angle with the margin
  float narrowing = 1;  // the spot's pool against its distance, at most 1
};

std::vector<Pool> poolsOf(const Scene& scene) {
  std::vector<Pool> pools;
  for (const auto& light : scene.lights) {
    if ((light->type != 2 && light->type != 3) || light->position.keys.empty()) continue;
    const float* p = light->position.keys[0].value;
    if (p[3] == 0) continue;
    Pool pool;
    pool.position = {p[0], p[1], p[2]};
    float cutoff = light->spotCutoff.keys.empty() ? 180 : light->spotCutoff.keys[0].value;
    if (light->type == 3 && cutoff < 90 && !light->spotDirection.keys.empty()) {
      pool.spot = true;
      pool.axis = normalise(toVector(light->spotDirection.keys[0].value));
      float half = cutoff / 57.29578f;
      pool.cosReach = cosOf(std::min(half + coneMargin, 1.5707f));
      // A strong exponent dims the beam well inside the cone: where it
      // falls to half is the pool the eye sees.
      float exponent = light->spotExponent.keys.empty() ? 0 : light->spotExponent.keys[0].value;
      if (exponent > 0) half = std::min(half, acosOf(powOf(0.5f, 1 / exponent)));
      pool.narrowing = std::min(1.0f, tanOf(half));
    }
    if (std::isfinite(pool.position.x + pool.position.y + pool.position.z)) pools.push_back(pool);
  }
  return pools;
}

float distanceToSegment(Vector3 p, Vector3 a, Vector3 b) {
  Vector3 ab = b - a;
  float span = dot(ab, ab);
  float t = span > 0 ? std::clamp(dot(p - a, ab) / span, 0.0f, 1.0f) : 0;
  return length(p - (a + ab * t));
}

bool insideCone(const Pool& pool, Vector3 point) {
  Vector3 towards = point - pool.position;
  float distance = length(towards);
  return distance > 0 && dot(towards, pool.axis) >= pool.cosReach * distance;
}

// Whether the light reaches some of the triangle: its front (turned by a
// mirroring placement) faces the light, and for a spot the cone meets it
// (a corner, an edge's middle or the beam's axis inside).
bool reaches(const Pool& pool, const Vector3 c[3], bool mirrored, bool twoSided) {
  Vector3 normal = cross(c[1] - c[0], c[2] - c[0]) * (mirrored ? -1.0f : 1.0f);
  if (!twoSided && dot(normal, pool.position - c[0]) <= 0) return false;
  if (!pool.spot) return true;
  for (int k = 0; k < 3; ++k)
    if (insideCone(pool, c[k]) || insideCone(pool, (c[k] + c[(k + 1) % 3]) * 0.5f)) return true;
  float along = dot(normal, pool.axis);
  if (along == 0) return false;
  float t = dot(normal, c[0] - pool.position) / along;
  if (!(t > 0)) return false;
  Vector3 hit = pool.position + pool.axis * t;
  int inside = 0;
  for (int k = 0; k < 3; ++k) inside += dot(cross(c[(k + 1) % 3] - c[k], hit - c[k]), normal) >= 0;
  return inside == 0 || inside == 3;
}

// An edge by the positions of its ends, in either order, so the sides of
// a seam (vertices repeated for another normal or texture coordinate) and
// neighbouring sub-meshes meet on the same key.
using EdgeKey = std::array<uint32_t, 6>;
EdgeKey edgeKey(const float* a, const float* b) {
  EdgeKey key;
  std::memcpy(&key[0], a, 12);
  std::memcpy(&key[3], b, 12);
  if (std::lexicographical_compare(key.begin() + 3, key.end(), key.begin(), key.begin() + 3)) {
    std::rotate(key.begin(), key.begin() + 3, key.end());
  }
  return key;
}

Vertex midpoint(const Vertex& a, const Vertex& b) {
  Vertex m{};
  for (int c = 0; c < 3; ++c) m.position[c] = (a.position[c] + b.position[c]) / 2;
  Vector3 normal = normalise(toVector(a.normal) + toVector(b.normal));
  if (!std::isfinite(normal.x) || !std::isfinite(normal.y) || !std::isfinite(normal.z)) normal = toVector(a.normal);
  m.normal[0] = normal.x, m.normal[1] = normal.y, m.normal[2] = normal.z;
  for (int c = 0; c < 4; ++c) m.colour[c] = uint8_t((a.colour[c] + b.colour[c] + 1) / 2);
  for (int c = 0; c < 2; ++c) m.texCoord[c] = (a.texCoord[c] + b.texCoord[c]) / 2;
  return m;
}

// A rigid model with the world matrices of the nodes that show it.
struct Placed {
  Mesh* mesh;
  std::vector<Matrix> worlds;
  std::vector<bool> mirrored;  // per world matrix
  std::vector<bool> twoSided;  // per sub-mesh
};

std::vector<Placed> placedMeshes(const Import& import) {
  const Scene& scene = import.scene;
  std::map<int32_t, size_t> byModel;
  std::vector<Placed> placed;
  for (uint32_t n = 0; n < scene.nodes.size(); ++n) {
    const Node& node = *scene.nodes[n];
    if (node.model < 0 || scene.models[node.model]->meshes.keys.empty()) continue;
    Mesh* mesh = scene.models[node.model]->meshes.keys[0].mesh.get();
    if (!mesh || mesh->skinned) continue;
    auto [at, fresh] = byModel.emplace(node.model, placed.size());
    if (fresh) placed.push_back({mesh, {}, {}, std::vector<bool>(mesh->subMeshes.size(), false)});
    Placed& entry = placed[at->second];
    entry.worlds.push_back(worldMatrixAt(import, n, 0));
    entry.mirrored.push_back(determinant3(entry.worlds.back()) < 0);
    for (size_t s = 0; s < mesh->subMeshes.size(); ++s) {
      bool twoSided = node.twoSided;
      if (!node.materials.empty()) {
        uint32_t material = node.materials[mesh->subMeshes[s].materialSlot % node.materials.size()];
        if (material < scene.materials.size()) twoSided = twoSided || scene.materials[material]->twoSided;
      }
      entry.twoSided[s] = entry.twoSided[s] || twoSided;
    }
  }
  return placed;
}

// The edges one pass splits: those of triangles a pool reaches that are long
// against their distance to its light, in some placement of their mesh.
std::set<EdgeKey> edgesToSplit(const std::vector<Placed>& placed, const std::vector<Pool>& pools, float shortest) {
  std::set<EdgeKey> split;
  for (const Placed& entry : placed)
    for (size_t s = 0; s < entry.mesh->subMeshes.size(); ++s) {
      const SubMesh& sub = entry.mesh->subMeshes[s];
      for (size_t t = 0; t + 2 < sub.indices.size(); t += 3) {
        const Vertex* v[3] = {&sub.vertices[sub.indices[t]], &sub.vertices[sub.indices[t + 1]], &sub.vertices[sub.indices[t + 2]]};
        for (size_t w = 0; w < entry.worlds.size(); ++w) {
          Vector3 c[3];
          for (int k = 0; k < 3; ++k) c[k] = transformPoint(toVector(v[k]->position), entry.worlds[w]);
          for (const Pool& pool : pools) {
            if (!reaches(pool, c, entry.mirrored[w], entry.twoSided[s])) continue;
            for (int k = 0; k < 3; ++k) {
              Vector3 a = c[k], b = c[(k + 1) % 3];
              float target = std::max(edgeShare * pool.narrowing * distanceToSegment(pool.position, a, b), shortest);
              if (length(b - a) > target) split.insert(edgeKey(v[k]->position, v[(k + 1) % 3]->position));
            }
          }
        }
      }
    }
  return split;
}

// How many triangles a split of these edges makes of the sub-mesh's, and
// how many corners it adds.
void countSplit(const SubMesh& sub, const std::set<EdgeKey>& split, size_t& added, size_t& corners) {
  std::map<std::pair<uint16_t, uint16_t>, bool> fresh;
  for (size_t t = 0; t + 2 < sub.indices.size(); t += 3)
    for (int k = 0; k < 3; ++k) {
      uint16_t a = sub.indices[t + k], b = sub.indices[t + (k + 1) % 3];
      if (!split.count(edgeKey(sub.vertices[a].position, sub.vertices[b].position))) continue;
      ++added;
      if (fresh.emplace(std::minmax(a, b), true).second) ++corners;
    }
}

void splitSubMesh(SubMesh& sub, const std::set<EdgeKey>& split) {
  std::map<std::pair<uint16_t, uint16_t>, uint16_t> middles;
  auto middleOf = [&](uint16_t a, uint16_t b) {
    auto [at, fresh] = middles.emplace(std::minmax(a, b), uint16_t(0));
    if (fresh) {
      at->second = uint16_t(sub.vertices.size());
      sub.vertices.push_back(midpoint(sub.vertices[a], sub.vertices[b]));
    }
    return at->second;
  };
  std::vector<uint16_t> indices;
  indices.reserve(sub.indices.size() * 2);
  auto emit = [&](uint16_t a, uint16_t b, uint16_t c) { indices.insert(indices.end(), {a, b, c}); };
  for (size_t t = 0; t + 2 < sub.indices.size(); t += 3) {
    uint16_t v[3] = {sub.indices[t], sub.indices[t + 1], sub.indices[t + 2]};
    bool marked[3];
    int count = 0;
    for (int k = 0; k < 3; ++k)
      count += marked[k] = split.count(edgeKey(sub.vertices[v[k]].position, sub.vertices[v[(k + 1) % 3]].position)) > 0;
    if (count == 0) {
      emit(v[0], v[1], v[2]);
      continue;
    }
    if (count == 3) {
      uint16_t ab = middleOf(v[0], v[1]), bc = middleOf(v[1], v[2]), ca = middleOf(v[2], v[0]);
      emit(v[0], ab, ca), emit(ab, v[1], bc), emit(ca, bc, v[2]), emit(ab, bc, ca);
      continue;
    }
    // Turn the corners so the first edge is split (and, with two, the
    // second too), keeping the winding.
    int first = 0;
    for (int k = 0; k < 3; ++k)
      if (marked[k] && (count == 1 || marked[(k + 1) % 3])) first = k;
    uint16_t a = v[first], b = v[(first + 1) % 3], c = v[(first + 2) % 3];
    uint16_t ab = middleOf(a, b);
    if (count == 1) {
      emit(a, ab, c), emit(ab, b, c);
    } else {
      uint16_t bc = middleOf(b, c);
      emit(ab, b, bc), emit(a, ab, bc), emit(a, bc, c);
    }
  }
  sub.indices.assign(indices.begin(), indices.end());
}

}  // namespace

void subdivideForLights(Import& import) {
  std::vector<Pool> pools = poolsOf(import.scene);
  if (pools.empty()) return;
  std::vector<Placed> placed = placedMeshes(import);
  float shortest = std::max(timelineFraming(import).radius * 1e-3f, 1e-6f);
  size_t added = 0;
  bool capped = false;
  for (int pass = 0; pass < mostPasses; ++pass) {
    std::set<EdgeKey> split = edgesToSplit(placed, pools, shortest);
    if (split.empty()) break;
    // A pass is made whole or not at all, so that neighbours always agree
    // on their corners.
    size_t passAdded = 0;
    bool fits = true;
    for (const Placed& entry : placed)
      for (const SubMesh& sub : entry.mesh->subMeshes) {
        size_t triangles = 0, corners = 0;
        countSplit(sub, split, triangles, corners);
        passAdded += triangles;
        fits = fits && sub.vertices.size() + corners <= maxSubMeshVertices;
      }
    if (passAdded == 0) break;
    if (!fits || added + passAdded > mostAddedTriangles) {
      capped = true;
      break;
    }
    for (const Placed& entry : placed)
      for (SubMesh& sub : entry.mesh->subMeshes) splitSubMesh(sub, split);
    added += passAdded;
  }
  import.lightTriangles = uint32_t(added);
  if (capped)
    import.warn("pools of point and spot lights are drawn coarser than they fall: splitting the faces under them "
                "further would pass the cap of " + std::to_string(mostAddedTriangles) +
                " added triangles or of 65,536 corners in a sub-mesh");
}
