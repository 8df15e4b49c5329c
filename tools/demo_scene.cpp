#include "tools/demo_scene.h"

#include "render/math.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// The loop: twenty seconds, 600 ticks at 30 a second unless asked for at
// another rate. Every motion completes a whole number of cycles in it, so
// the looped playback has no seam at any rate.
constexpr uint32_t frameCount = 600;
constexpr uint32_t forever = 0xFFFFFFFF;
constexpr float pi = 3.14159265358979f;
constexpr float turn = 2 * pi;

// ---------------------------------------------------------------------------
// Transforms in the row-vector convention: translation in elements 12 to 14,
// and the left factor of a product is applied first.

Matrix scale(float s) { return scaling(s, s, s); }

// Counter-clockwise when seen from the positive end of the axis.
Matrix rotateX(float a) {
  Matrix m = identityMatrix;
  m.m[5] = std::cos(a);
  m.m[6] = std::sin(a);
  m.m[9] = -std::sin(a);
  m.m[10] = std::cos(a);
  return m;
}

Matrix rotateY(float a) {
  Matrix m = identityMatrix;
  m.m[0] = std::cos(a);
  m.m[2] = -std::sin(a);
  m.m[8] = std::sin(a);
  m.m[10] = std::cos(a);
  return m;
}

Matrix rotateZ(float a) {
  Matrix m = identityMatrix;
  m.m[0] = std::cos(a);
  m.m[1] = std::sin(a);
  m.m[4] = -std::sin(a);
  m.m[5] = std::cos(a);
  return m;
}

Matrix operator*(const Matrix& a, const Matrix& b) { return multiply(a, b); }

// ---------------------------------------------------------------------------
// Tracks: one key per tick while a value moves, one key over all time while
// it stands still.

template <class Key>
Key keyFor(uint32_t tick, uint32_t ticks) {
  Key key{};
  key.startTime = tick;
  key.endTime = tick + 1 == ticks ? forever : tick;
  return key;
}

// value(phase) for phase = tick / ticks in [0, 1).
template <class Key, class Fill>
Track<Key> perTick(uint32_t ticks, Fill fill) {
  Track<Key> track;
  track.keys.resize(ticks);
  for (uint32_t tick = 0; tick < ticks; ++tick) {
    track.keys[tick] = keyFor<Key>(tick, ticks);
    fill(track.keys[tick], float(tick) / float(ticks));
  }
  return track;
}

Track<MatrixKey> animated(uint32_t ticks, const std::function<Matrix(float)>& at) {
  return perTick<MatrixKey>(ticks, [&](MatrixKey& key, float phase) {
    Matrix m = at(phase);
    std::copy(m.m, m.m + 16, key.matrix);
  });
}

Track<MatrixKey> still(const Matrix& m) {
  Track<MatrixKey> track;
  track.keys.resize(1);
  track.keys[0] = {0, forever, {}};
  std::copy(m.m, m.m + 16, track.keys[0].matrix);
  return track;
}

Track<ColourKey> colour(float r, float g, float b, float a = 1) {
  Track<ColourKey> track;
  track.keys.push_back({0, forever, {r, g, b, a}});
  return track;
}

Track<ScalarKey> scalar(float value) {
  Track<ScalarKey> track;
  track.keys.push_back({0, forever, value});
  return track;
}

// ---------------------------------------------------------------------------
// Geometry. Surfaces are grids over (u, v) in [0, 1]^2 whose du x dv points
// out of the surface, so their triangles wind counter-clockwise seen from
// outside.

struct SurfacePoint {
  Vector3 position;
  Vector3 normal;
  float u, v;  // texture coordinates; v = 0 is the picture's top row
  uint8_t colour[4] = {255, 255, 255, 255};
};

using SurfaceFunction = std::function<SurfacePoint(float u, float v)>;

void addSurface(SubMesh& sub, int nu, int nv, const SurfaceFunction& at) {
  auto base = uint16_t(sub.vertices.size());
  for (int j = 0; j <= nv; ++j)
    for (int i = 0; i <= nu; ++i) {
      SurfacePoint p = at(float(i) / nu, float(j) / nv);
      Vector3 n = normalise(p.normal);
      Vertex vertex{{p.position.x, p.position.y, p.position.z},
                    {n.x, n.y, n.z},
                    {p.colour[0], p.colour[1], p.colour[2], p.colour[3]},
                    {p.u, p.v}};
      sub.vertices.push_back(vertex);
    }
  for (int j = 0; j < nv; ++j)
    for (int i = 0; i < nu; ++i) {
      auto a = uint16_t(base + j * (nu + 1) + i), b = uint16_t(a + 1);
      auto c = uint16_t(a + nu + 1), d = uint16_t(c + 1);
      for (uint16_t index : {a, b, d, a, d, c}) sub.indices.push_back(index);
    }
}

// A model of one mesh valid for all time, its bounds taken from the vertices.
std::unique_ptr<Model> modelOf(std::vector<SubMesh> subMeshes, bool skinned = false) {
  auto mesh = std::make_unique<Mesh>();
  for (SubMesh& sub : subMeshes) {
    for (const Vertex& v : sub.vertices) {
      grow(sub.bounds, toVector(v.position));
      grow(mesh->bounds, toVector(v.position));
    }
    sub.radius = radius(sub.bounds);
  }
  mesh->subMeshes = std::move(subMeshes);
  mesh->radius = radius(mesh->bounds);
  mesh->skinned = skinned;
  return modelOfMesh(std::move(mesh), forever);
}

}  // namespace


namespace {

SubMesh floorGrid() {
  SubMesh sub;
  addSurface(sub, 72, 72, [](float u, float v) {
    return SurfacePoint{{-36 + 72 * u, -36 + 72 * v, 0}, {0, 0, 1}, u * 18, v * 18};
  });
  return sub;
}

SubMesh sphere(float r) {
  SubMesh sub;
  addSurface(sub, 32, 16, [r](float u, float v) {
    float phi = turn * u, theta = pi * (1 - v);  // v = 0 at the south pole
    Vector3 n{std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
    return SurfacePoint{n * r, n, u * 2, 1 - v};
  });
  return sub;
}

// Hue h in [0, 1) at full saturation, as bytes.
void rainbow(float h, uint8_t out[4]) {
  for (int c = 0; c < 3; ++c) {
    float x = std::fabs(std::fmod(h * 6 + 4 - 2 * c + 6, 6.0f) - 3) - 1;  // 1 at the hue's own third
    out[c] = uint8_t(255 * std::clamp(x, 0.0f, 1.0f));
  }
  out[3] = 255;
}

SubMesh colouredTorus(float major, float minor) {
  SubMesh sub;
  addSurface(sub, 64, 24, [=](float u, float v) {
    float a = turn * u, b = turn * v;
    Vector3 n{std::cos(b) * std::cos(a), std::cos(b) * std::sin(a), std::sin(b)};
    SurfacePoint p{{(major + minor * std::cos(b)) * std::cos(a), (major + minor * std::cos(b)) * std::sin(a),
                    minor * std::sin(b)},
                   n, u, v};
    rainbow(u * 2 - std::floor(u * 2), p.colour);
    return p;
  });
  return sub;
}

// A (2, 3) torus knot: a tube around a curve that winds twice about the axis
// and three times through the hole.
SubMesh torusKnot() {
  auto curve = [](float s) {
    float a = turn * s;
    float r = 2 + std::cos(3 * a);
    return Vector3{r * std::cos(2 * a) * 0.75f, r * std::sin(2 * a) * 0.75f, -std::sin(3 * a) * 0.75f};
  };
  SubMesh sub;
  addSurface(sub, 256, 16, [&](float u, float v) {
    const float ds = 1e-3f;
    Vector3 c = curve(u);
    Vector3 t = normalise(curve(u + ds) - curve(u - ds));
    Vector3 second = curve(u + ds) + curve(u - ds) - c * 2;
    Vector3 n = normalise(second - t * dot(second, t));
    Vector3 b{t.y * n.z - t.z * n.y, t.z * n.x - t.x * n.z, t.x * n.y - t.y * n.x};
    float beta = turn * (1 - v);  // this direction keeps du x dv outward
    Vector3 out = n * std::cos(beta) + b * std::sin(beta);
    return SurfacePoint{c + out * 0.32f, out, u * 8, v};
  });
  return sub;
}

SubMesh cube() {
  struct Face {
    Vector3 origin, du, dv;
  };
  const Face faces[] = {
      {{-1, -1, 1}, {2, 0, 0}, {0, 2, 0}},  {{-1, 1, -1}, {2, 0, 0}, {0, -2, 0}},
      {{1, -1, -1}, {0, 2, 0}, {0, 0, 2}},  {{-1, 1, -1}, {0, -2, 0}, {0, 0, 2}},
      {{1, 1, -1}, {-2, 0, 0}, {0, 0, 2}},  {{-1, -1, -1}, {2, 0, 0}, {0, 0, 2}},
  };
  SubMesh sub;
  for (const Face& f : faces) {
    Vector3 n{f.du.y * f.dv.z - f.du.z * f.dv.y, f.du.z * f.dv.x - f.du.x * f.dv.z,
              f.du.x * f.dv.y - f.du.y * f.dv.x};
    addSurface(sub, 1, 1, [&](float u, float v) {
      return SurfacePoint{f.origin + f.du * u + f.dv * v, n, u, 1 - v};
    });
  }
  return sub;
}

// A flat band about the z axis, between radii inner and outer, with an
// elliptical cross-section of the given thickness: seen edge-on it still
// shows as a band, not as broken one-pixel dashes.
SubMesh ring(float inner, float outer, float thickness) {
  float middle = (inner + outer) / 2, halfWidth = (outer - inner) / 2, halfHeight = thickness / 2;
  SubMesh sub;
  addSurface(sub, 96, 12, [=](float u, float v) {
    float a = turn * u, b = turn * v;
    float r = middle + halfWidth * std::cos(b);
    // The ellipse's normal: its gradient, (cos b / halfWidth, sin b / halfHeight).
    float nr = std::cos(b) * halfHeight, nz = std::sin(b) * halfWidth;
    return SurfacePoint{{r * std::cos(a), r * std::sin(a), halfHeight * std::sin(b)},
                        {nr * std::cos(a), nr * std::sin(a), nz}, u * 6, v};
  });
  return sub;
}

// The tentacle: a tapering tube along +z, skinned to a chain of bones one
// unit apart whose node indices start at firstBone.
constexpr int boneCount = 6;
constexpr float tentacleLength = 6.2f;

SubMesh tentacle(int32_t firstBone) {
  SubMesh sub;
  auto radiusAt = [](float z) { return 0.62f - 0.08f * z; };
  addSurface(sub, 20, 48, [&](float u, float v) {
    float a = turn * u, z = tentacleLength * v;
    float slope = -0.08f;  // d radius / dz
    Vector3 n{std::cos(a), std::sin(a), -slope};
    float r = radiusAt(z) * (1 + 0.06f * std::sin(a * 6) * (z < 5.9f));
    return SurfacePoint{{r * std::cos(a), r * std::sin(a), z}, n, u * 3, 1 - v * 4};
  });
  // The tip is closed by a dome of the tube's last radius: an open end
  // shows as a dark hole whenever a camera looks down on it.
  float tip = radiusAt(tentacleLength);
  addSurface(sub, 20, 6, [&](float u, float v) {
    float a = turn * u, up = pi / 2 * v;
    Vector3 n{std::cos(up) * std::cos(a), std::cos(up) * std::sin(a), std::sin(up)};
    return SurfacePoint{{tip * n.x, tip * n.y, tentacleLength + tip * n.z}, n, u * 3, -3 - v * 0.2f};
  });
  // Each vertex follows the two bones nearest along the tube.
  for (const Vertex& vertex : sub.vertices) {
    float f = std::clamp(vertex.position[2], 0.0f, float(boneCount - 1));
    int k0 = int(f), k1 = std::min(k0 + 1, boneCount - 1);
    float w1 = f - float(k0);
    SkinWeights weights{{firstBone + k0, -1, -1, -1}, {1, NAN, NAN, NAN}};
    if (k1 != k0 && w1 > 0) {
      weights.boneNodes[1] = firstBone + k1;
      weights.weights[0] = 1 - w1;
      weights.weights[1] = w1;
    }
    sub.skinWeights.push_back(weights);
  }
  return sub;
}

// ---------------------------------------------------------------------------
// Pictures, all generated: deterministic, so every build packs the same demo.

float hashNoise(int x, int y) {
  float s = std::sin(float(x) * 12.9898f + float(y) * 78.233f) * 43758.5453f;
  return s - std::floor(s);
}

// Smooth value noise with period `period` texels.
float smoothNoise(float x, float y, int period) {
  int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  float fx = x - float(x0), fy = y - float(y0);
  auto at = [&](int i, int j) { return hashNoise(((i % period) + period) % period, ((j % period) + period) % period); };
  float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
  float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
  return top + (bottom - top) * fy;
}

using Texel = std::function<void(float s, float t, float rgba[4])>;

std::unique_ptr<Texture> picture(uint32_t width, uint32_t height, bool opaque, const Texel& texel) {
  auto texture = std::make_unique<Texture>();
  texture->width = width;
  texture->height = height;
  texture->pixelFormat = PixelRgba;
  texture->opaque = opaque;
  texture->pixels.resize(size_t(width) * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      float rgba[4] = {0, 0, 0, 1};
      texel((float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height), rgba);
      for (int c = 0; c < 4; ++c)
        texture->pixels[(size_t(y) * width + x) * 4 + c] = uint8_t(std::lround(255 * std::clamp(rgba[c], 0.0f, 1.0f)));
    }
  return texture;
}

void mix(const float a[3], const float b[3], float f, float out[3]) {
  for (int c = 0; c < 3; ++c) out[c] = a[c] + (b[c] - a[c]) * f;
}

// Slate tiles with dark grout; the floor repeats it eighteen times.
void slateTile(float s, float t, float rgba[4]) {
  const float light[3] = {0.46f, 0.48f, 0.55f}, dark[3] = {0.27f, 0.29f, 0.35f};
  int tx = int(s * 4), ty = int(t * 4);
  float fx = s * 4 - float(tx), fy = t * 4 - float(ty);
  float grain = 0.85f + 0.3f * smoothNoise(s * 32, t * 32, 32);
  const float* base = (tx + ty) % 2 ? light : dark;
  for (int c = 0; c < 3; ++c) rgba[c] = base[c] * grain;
  if (fx < 0.03f || fy < 0.03f || fx > 0.97f || fy > 0.97f)
    for (int c = 0; c < 3; ++c) rgba[c] = 0.1f;
}

// A mirrored-ball picture of a studio: sky above, warm floor below, a bright
// horizon and two soft light boxes. The texel's (s, t) is where the sphere
// map looks up a reflected direction.
void studio(float s, float t, float rgba[4]) {
  float x = 2 * s - 1, y = 2 * t - 1, r2 = x * x + y * y;
  if (r2 >= 1) return;  // outside the ball
  float nz = std::sqrt(1 - r2);
  Vector3 reflected{2 * nz * x, 2 * nz * y, 2 * nz * nz - 1};
  float up = reflected.y;
  const float zenith[3] = {0.12f, 0.28f, 0.75f}, horizon[3] = {0.95f, 0.88f, 0.8f};
  const float ground[3] = {0.55f, 0.36f, 0.22f}, deep[3] = {0.12f, 0.08f, 0.07f};
  if (up > 0) mix(horizon, zenith, std::pow(up, 0.5f), rgba);
  else mix(horizon, up > -0.08f ? ground : deep, std::min(1.0f, -up * 4), rgba);
  for (Vector3 box : {Vector3{0.6f, 0.6f, 0.5f}, Vector3{-0.7f, 0.35f, -0.6f}}) {
    float glow = std::pow(std::max(0.0f, dot(normalise(reflected), normalise(box))), 40.0f);
    for (int c = 0; c < 3; ++c) rgba[c] += glow * 1.5f;
  }
}

// Frosted glass: pale blue with diagonal bands of more and less cover.
void frostedGlass(float s, float t, float rgba[4]) {
  float band = 0.5f + 0.5f * std::sin((s + t) * turn * 4);
  rgba[0] = 0.75f;
  rgba[1] = 0.9f;
  rgba[2] = 1.0f;
  rgba[3] = 0.25f + 0.45f * band + 0.1f * smoothNoise(s * 16, t * 16, 16);
}

// Polished wood: rings around an off-centre heart, stretched by noise.
void wood(float s, float t, float rgba[4]) {
  const float early[3] = {0.78f, 0.52f, 0.28f}, late[3] = {0.5f, 0.28f, 0.13f};
  float dx = s - 0.3f, dy = (t - 0.5f) * 0.35f;
  float rings = std::sqrt(dx * dx + dy * dy) * 18 + 2.5f * smoothNoise(s * 8, t * 8, 8);
  float f = rings - std::floor(rings);
  mix(early, late, std::pow(f, 3.0f), rgba);
}

// ---------------------------------------------------------------------------
// Lights circle the centre at different speeds; their colours pulse.

struct DemoLight {
  float colour[3];
  float radius, height, cycles, offset;
};

const DemoLight demoLights[] = {
    {{1.0f, 0.42f, 0.2f}, 6.0f, 3.5f, 1, 0.0f},
    {{0.25f, 0.6f, 1.0f}, 5.0f, 4.5f, -1, 0.25f},
    {{0.85f, 0.3f, 1.0f}, 7.0f, 2.8f, 2, 0.5f},
    {{1.0f, 0.92f, 0.7f}, 3.5f, 6.0f, -2, 0.75f},
};

Vector3 lightPosition(const DemoLight& light, float phase) {
  float a = turn * (light.cycles * phase + light.offset);
  return {light.radius * std::cos(a), light.radius * std::sin(a),
          light.height + 0.8f * std::sin(turn * (2 * phase + light.offset))};
}

float pulse(const DemoLight& light, float phase) { return 0.85f + 0.15f * std::sin(turn * (3 * phase + light.offset)); }

// ---------------------------------------------------------------------------

std::unique_ptr<Material> material(float r, float g, float b, float specular, float shininess) {
  auto m = std::make_unique<Material>();
  m->diffuse = colour(r, g, b);
  m->ambient = colour(r * 0.6f, g * 0.6f, b * 0.6f);
  m->specular = colour(specular, specular, specular, specular > 0 ? 1 : 0);
  m->emission = colour(0, 0, 0, 0);
  m->shininess = scalar(shininess);
  m->reservedScalar = scalar(1);
  return m;
}

void useMap(Material& m, int slot, int32_t texture) {
  m.maps[slot] = texture;
  m.mapMatrices[slot] = still(identityMatrix);
}

std::unique_ptr<Node> node(int32_t parent, Track<MatrixKey> transform, int32_t model = -1,
                           std::vector<uint32_t> materials = {}) {
  auto n = std::make_unique<Node>();
  n->parent = parent;
  n->transform = std::move(transform);
  n->model = model;
  n->materials.assign(materials.begin(), materials.end());
  return n;
}

CameraKey cameraKey(Vector3 eye, Vector3 target, float fov) {
  CameraKey key{};
  Vector3 direction = target - eye;
  std::copy_n(&direction.x, 3, key.direction);
  std::copy_n(&eye.x, 3, key.position);
  key.up[2] = 1;
  key.fieldOfView = fov;
  key.perspective = 1;
  key.nearClip = 0.5f;
  key.farClip = 120;
  key.zoom = 1;
  return key;
}

std::unique_ptr<Camera> stillCamera(const char* name, Vector3 eye, Vector3 target, float fov) {
  auto camera = std::make_unique<Camera>();
  camera->name = name;
  CameraKey key = cameraKey(eye, target, fov);
  key.startTime = 0;
  key.endTime = forever;
  camera->keys.keys.push_back(key);
  return camera;
}

}  // namespace

std::array<float, 3> demoBackground(float phase) {
  float a = turn * phase;
  return {0.05f + 0.05f * std::sin(a), 0.05f + 0.03f * std::sin(a + 2.1f), 0.13f + 0.05f * std::sin(a + 4.2f)};
}

SaverRecord demoSaverRecord() {
  SaverRecord record;
  record.framesPerSecond = 30;
  record.frameCount = frameCount;
  record.playbackStyle = 1;  // loop: every motion is periodic
  record.saverName = "Tessaloom Demo";
  return record;
}

void buildDemoScene(Scene& scene, uint32_t ticks, bool floor) {
  // Node indices used across the sections.
  enum : int32_t {
    root, floorNode, knot, cubeRing, firstCube, glass = firstCube + 6, torus, mirroredTorus, skin,
    firstBone, firstMarker = firstBone + boneCount, halo = firstMarker + 4, nodeCount
  };
  enum : uint32_t { slate, studioMap, frost, woodMap };
  enum : uint32_t { floorMat, chrome, glassMat, woodMat, paint, skinMat, firstMarkerMat };
  enum : int32_t { floorModel, knotModel, cubeModel, sphereModel, torusModel, tentacleModel, ringModel };

  // Models.
  scene.models.push_back(modelOf({floorGrid()}));
  scene.models.push_back(modelOf({torusKnot()}));
  scene.models.push_back(modelOf({cube()}));
  scene.models.push_back(modelOf({sphere(1.3f)}));
  scene.models.push_back(modelOf({colouredTorus(1.2f, 0.45f)}));
  scene.models.push_back(modelOf({tentacle(firstBone)}, true));
  scene.models.push_back(modelOf({ring(3.3f, 3.6f, 0.1f)}));

  // Textures.
  scene.textures.push_back(picture(256, 256, true, slateTile));
  scene.textures.push_back(picture(256, 256, true, studio));
  scene.textures.push_back(picture(128, 128, false, frostedGlass));
  scene.textures.push_back(picture(256, 256, true, wood));

  // Cameras: an orbit for the saver, two still views to choose from.
  auto orbit = std::make_unique<Camera>();
  orbit->name = "Orbit";
  orbit->keys = perTick<CameraKey>(ticks, [](CameraKey& key, float phase) {
    float a = turn * phase + 0.6f;
    float distance = 15.5f + 2.0f * std::sin(turn * 2 * phase);
    Vector3 eye{distance * std::cos(a), distance * std::sin(a), 5.5f + 2.0f * std::sin(turn * phase)};
    CameraKey k = cameraKey(eye, {0, 0, 1.8f}, 48);
    k.startTime = key.startTime;
    k.endTime = key.endTime;
    key = k;
  });
  scene.cameras.push_back(std::move(orbit));
  scene.cameras.push_back(stillCamera("Overhead", {0, -9, 20}, {0, 0, 0}, 55));
  scene.cameras.push_back(stillCamera("Tentacle", {3.5f, -12.5f, 4.5f}, {-3.5f, -4.5f, 3}, 40));

  // Materials.
  auto floorMaterial = material(0.9f, 0.9f, 0.95f, 0.25f, 0.15f);
  useMap(*floorMaterial, Material::baseMap, slate);
  scene.materials.push_back(std::move(floorMaterial));
  auto chromeMaterial = material(0.35f, 0.36f, 0.4f, 1.0f, 0.8f);
  useMap(*chromeMaterial, Material::reflectionMap, studioMap);
  scene.materials.push_back(std::move(chromeMaterial));
  auto glassMaterial = material(0.8f, 0.9f, 1.0f, 1.0f, 0.9f);
  useMap(*glassMaterial, Material::baseMap, frost);
  glassMaterial->twoSided = 1;
  scene.materials.push_back(std::move(glassMaterial));
  auto woodMaterial = material(1, 1, 1, 0.5f, 0.5f);
  useMap(*woodMaterial, Material::baseMap, woodMap);
  scene.materials.push_back(std::move(woodMaterial));
  scene.materials.push_back(material(1, 1, 1, 0.6f, 0.6f));  // lit by its vertex colours
  auto skinMaterial = material(0.3f, 0.8f, 0.45f, 0.7f, 0.7f);
  skinMaterial->diffuse = perTick<ColourKey>(ticks, [](ColourKey& key, float phase) {
    float glow = 0.5f + 0.5f * std::sin(turn * 2 * phase);
    key.value[0] = 0.25f + 0.5f * glow;
    key.value[1] = 0.75f - 0.2f * glow;
    key.value[2] = 0.45f + 0.3f * glow;
    key.value[3] = 1;
  });
  scene.materials.push_back(std::move(skinMaterial));
  for (const DemoLight& light : demoLights) {
    auto glow = material(0, 0, 0, 0, 0);
    glow->emission = perTick<ColourKey>(ticks, [&](ColourKey& key, float phase) {
      for (int c = 0; c < 3; ++c) key.value[c] = light.colour[c] * pulse(light, phase);
      key.value[3] = 1;
    });
    scene.materials.push_back(std::move(glow));
  }

  // Lights.
  for (const DemoLight& demo : demoLights) {
    auto light = std::make_unique<Light>();
    light->type = 2;
    light->constantAttenuation = scalar(1);
    light->linearAttenuation = scalar(0.02f);
    light->quadraticAttenuation = scalar(0.002f);
    light->position = perTick<ColourKey>(ticks, [&](ColourKey& key, float phase) {
      Vector3 p = lightPosition(demo, phase);
      key.value[0] = p.x;
      key.value[1] = p.y;
      key.value[2] = p.z;
      key.value[3] = 1;
    });
    light->diffuse = perTick<ColourKey>(ticks, [&](ColourKey& key, float phase) {
      for (int c = 0; c < 3; ++c) key.value[c] = demo.colour[c] * pulse(demo, phase);
      key.value[3] = 1;
    });
    light->specular = light->diffuse;
    scene.lights.push_back(std::move(light));
  }

  // Nodes, parents before children.
  scene.nodes.resize(nodeCount);
  scene.nodes[root] = node(-1, still(identityMatrix));
  scene.nodes[floorNode] = floor ? node(root, still(identityMatrix), floorModel, {floorMat}) : node(root, still(identityMatrix));
  scene.nodes[knot] = node(root, animated(ticks, [](float p) {
    return rotateZ(turn * p) * rotateX(0.35f * std::sin(turn * 2 * p)) * translation(0, 0, 2.6f + 0.3f * std::sin(turn * 3 * p));
  }), knotModel, {chrome});
  scene.nodes[cubeRing] = node(root, animated(ticks, [](float p) { return rotateZ(-turn * p); }));
  for (int i = 0; i < 6; ++i) {
    float at = turn * float(i) / 6;
    scene.nodes[firstCube + i] = node(cubeRing, animated(ticks, [=](float p) {
      return scale(0.55f) * rotateX(turn * 2 * p + at) * rotateY(turn * 3 * p) *
             translation(8.5f * std::cos(at), 8.5f * std::sin(at), 1.4f + 0.6f * std::sin(turn * 2 * p + 2 * at));
    }), cubeModel, {woodMat});
  }
  scene.nodes[glass] = node(root, animated(ticks, [](float p) {
    float a = turn * 2 * p;
    return rotateZ(-a) * translation(4.6f * std::cos(a), 4.6f * std::sin(a), 1.6f + 0.5f * std::sin(2 * a));
  }), sphereModel, {glassMat});
  scene.nodes[torus] = node(root, animated(ticks, [](float p) {
    return rotateX(turn * p) * rotateZ(turn * 2 * p) * translation(-6, 5, 2.4f);
  }), torusModel, {paint});
  scene.nodes[torus]->vertexColours = 1;
  // A mirror image of the same torus: drawn with clockwise front faces.
  scene.nodes[mirroredTorus] = node(root, animated(ticks, [](float p) {
    return scaling(-1, 1, 1) * rotateX(turn * p) * rotateZ(-turn * 2 * p) * translation(6, -5, 2.4f);
  }), torusModel, {paint});
  scene.nodes[mirroredTorus]->vertexColours = 1;

  // The tentacle: the skin node stands still, its bones sway in a wave that
  // runs up the chain. Each bone offset takes a vertex from the skin's space
  // into the bone's space at rest (bone k rests one unit above bone k - 1).
  const Vector3 skinAt{-4, -5, 0};
  scene.nodes[skin] = node(root, still(translation(skinAt.x, skinAt.y, skinAt.z)), tentacleModel, {skinMat});
  for (int k = 0; k < boneCount; ++k) {
    int32_t parent = k == 0 ? skin : firstBone + k - 1;
    scene.nodes[firstBone + k] = node(parent, animated(ticks, [=](float p) {
      if (k == 0) return rotateZ(turn * p);
      float wave = turn * (2 * p - 0.12f * float(k));
      return rotateX(0.5f * std::sin(wave)) * rotateY(0.3f * std::cos(wave)) * translation(0, 0, 1);
    }));
    scene.nodes[firstBone + k]->boneOffset = translation(0, 0, -float(k));
  }

  for (int i = 0; i < 4; ++i) {
    const DemoLight& light = demoLights[i];
    scene.nodes[firstMarker + i] = node(root, animated(ticks, [&](float p) {
      Vector3 at = lightPosition(light, p);
      return scale(0.14f) * translation(at.x, at.y, at.z);
    }), sphereModel, {firstMarkerMat + uint32_t(i)});
  }

  // A frosted halo drawn after everything, without writing depth, so that it
  // never hides what lies behind it.
  scene.nodes[halo] = node(root, animated(ticks, [](float p) {
    return rotateX(0.25f) * rotateZ(turn * p) * translation(0, 0, 2.6f);
  }), ringModel, {glassMat});
  scene.nodes[halo]->drawLast = 1;
  scene.nodes[halo]->depthWrite = 0;
  scene.nodes[halo]->twoSided = 1;

  for (int32_t i = 0; i < nodeCount; ++i)
    if (scene.nodes[i]->parent >= 0) scene.nodes[scene.nodes[i]->parent]->children.push_back(uint32_t(i));

  scene.background = perTick<ColourKey>(ticks, [](ColourKey& key, float phase) {
    std::array<float, 3> rgb = demoBackground(phase);
    std::copy(rgb.begin(), rgb.end(), key.value);
    key.value[3] = 1;
  });
  scene.ambient = colour(demoAmbient[0], demoAmbient[1], demoAmbient[2]);
  scene.aspectRatio = 16.0f / 9.0f;
}
