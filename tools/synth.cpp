// The synthetic scene is laid out around the world origin with +z up: a wavy
// ground, fourteen objects on turning pivots in a ring around the centre, a
// skinned serpent across the middle, four lights above, and a camera circling
// at a distance that keeps the ring in view. Everything derives from integer
// hashes and closed formulas, so two runs write the same bytes.
#include "tools/synth.h"

#include "render/math.h"
#include "tools/command_line.h"
#include "tools/pack/same_math.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr float pi = 3.14159265358979f;

// ---------------------------------------------------------------- matrices

// Counter-clockwise about the x (0), y (1) or z (2) axis, for row vectors.
Matrix rotation(int axis, float angle) {
  Matrix m = identityMatrix;
  // These are the two axes that turn, in cyclic order. About z they are x and y, so the row vector
  // (1, 0, 0) becomes (c, s, 0), which is counter-clockwise.
  int a = (axis + 1) % 3, b = (axis + 2) % 3;
  float c = cosOf(angle), s = sinOf(angle);
  m.m[a * 4 + a] = c;
  m.m[a * 4 + b] = s;
  m.m[b * 4 + a] = -s;
  m.m[b * 4 + b] = c;
  return m;
}

Matrix rotationX(float angle) { return rotation(0, angle); }
Matrix rotationZ(float angle) { return rotation(2, angle); }

void store(float out[3], Vector3 v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

// ---------------------------------------------------------------- tracks

// Baked animation: key k holds tick k, the last key every tick after it.
// value(phase) is sampled at phase 0 to 1 over the keys.
template <class Key, class Fill>
void bakedTrack(Track<Key>& track, uint32_t count, Fill fill) {
  track.keys.resize(count);
  for (uint32_t k = 0; k < count; ++k) {
    Key& key = track.keys[k];
    key = Key{};
    key.startTime = k;
    // A key normally covers one tick. The last one runs to farEnd, so a track shorter than the
    // timeline holds its final value.
    key.endTime = k + 1 == count ? farEnd : k;
    // The phase reaches exactly 1 at the last key. A single key gets phase 0, which avoids
    // dividing by zero.
    fill(key, count > 1 ? float(k) / float(count - 1) : 0.0f);
  }
}

// Keys spread evenly over frameCount ticks, each holding several ticks.
template <class Key, class Fill>
void spreadTrack(Track<Key>& track, uint32_t count, uint32_t frameCount, Fill fill) {
  track.keys.resize(count);
  for (uint32_t k = 0; k < count; ++k) {
    Key& key = track.keys[k];
    key = Key{};
    // Three keys over 42 ticks start at 0, 14 and 28 and end at 13, 27 and farEnd, without gaps or
    // overlaps. count must not exceed frameCount, or two keys would share a start and the first
    // would end before it begins.
    key.startTime = uint32_t(uint64_t(k) * frameCount / count);
    key.endTime = k + 1 == count ? farEnd : uint32_t(uint64_t(k + 1) * frameCount / count) - 1;
    fill(key, count > 1 ? float(k) / float(count - 1) : 0.0f);
  }
}

// One key spanning constantStart to farEnd makes the value hold at whatever time is asked for. The
// colour and scalar versions below work the same way.
void constantMatrix(Track<MatrixKey>& track, const Matrix& value) {
  track.keys.resize(1);
  track.keys[0] = MatrixKey{constantStart, farEnd, {}};
  std::copy(value.m, value.m + 16, track.keys[0].matrix);
}

void constantColour(Track<ColourKey>& track, float r, float g, float b, float a) {
  track.keys.resize(1);
  track.keys[0] = ColourKey{constantStart, farEnd, {r, g, b, a}};
}

void constantScalar(Track<ScalarKey>& track, float value) {
  track.keys.resize(1);
  track.keys[0] = ScalarKey{constantStart, farEnd, value};
}

// Just the matrix is written; the key's start and end times, set by the track builder beforehand,
// stay as they are.
void setMatrix(MatrixKey& key, const Matrix& value) { std::copy(value.m, value.m + 16, key.matrix); }

// ---------------------------------------------------------------- pictures

uint32_t hash(uint32_t x, uint32_t y, uint32_t seed) {
  // Unsigned 32-bit arithmetic wraps by definition, so overflow in these products is harmless and
  // repeatable. The shifts then carry high bits down into the low ones, which hashUnit and the
  // floor's grain read.
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return h;
}

// A float holds integers of 24 bits exactly, so masking to that width loses nothing in the
// conversion. The result runs from 0 to 1, both included.
float hashUnit(uint32_t x, uint32_t y, uint32_t seed) { return float(hash(x, y, seed) & 0xFFFFFF) / float(0xFFFFFF); }

// Smoothly interpolated lattice noise, tiling with period cells.
float valueNoise(float u, float v, uint32_t cells, uint32_t seed) {
  float x = u * float(cells), y = v * float(cells);
  // u and v must not be negative, as the floor is converted to an unsigned cell number.
  uint32_t x0 = uint32_t(std::floor(x)), y0 = uint32_t(std::floor(y));
  float fx = x - std::floor(x), fy = y - std::floor(y);
  // This fade has zero slope at both ends, which hides the cell borders: 0.25 becomes 0.15625,
  // while 0, 0.5 and 1 stay put.
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  // Taking lattice positions modulo cells makes the right edge reuse the values of the left one,
  // so the noise tiles.
  auto at = [&](uint32_t i, uint32_t j) { return hashUnit(i % cells, j % cells, seed); };
  float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
  float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
  return top + (bottom - top) * fy;
}

float fractalNoise(float u, float v, uint32_t seed) {
  // The weights add up to 1, so the sum stays between 0 and 1 like a single octave. The seeds
  // seed, seed + 1 and seed + 2 are used, so callers that want unrelated noise should keep their
  // seeds at least three apart.
  return 0.5f * valueNoise(u, v, 4, seed) + 0.3f * valueNoise(u, v, 8, seed + 1) +
         0.2f * valueNoise(u, v, 16, seed + 2);
}

struct Rgba {
  float r, g, b, a = 1;
};

Rgba mix(Rgba a, Rgba b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Clamping comes first because a value outside 0 to 1 would wrap in the conversion to a byte.
// Halves round up: 0.5 gives 127.5 and is stored as 128.
uint8_t channel(float value) { return uint8_t(std::lround(std::fmin(std::fmax(value, 0.0f), 1.0f) * 255.0f)); }

using Picture = std::function<Rgba(float u, float v, uint32_t x, uint32_t y)>;

// A picture gets its position twice: u and v as a fraction of the texture, x and y as whole
// texels. Patterns built on u and v keep their look when the texture is made smaller; those built
// on x and y keep their texel size and show fewer repeats.
struct TexturePlan {
  uint32_t width, height;
  Picture picture;
};

// The twelve pictures; texture 5 is the one with transparency.
std::vector<TexturePlan> texturePlans() {
  return {
      {1024, 1024,
       [](float u, float v, uint32_t x, uint32_t y) {  // stone floor: checker, gradient, fine grain
         // The parity of column plus row on an 8 by 8 board picks the tile colour.
         bool check = ((int(u * 8) + int(v * 8)) & 1) != 0;
         float grain = float(hash(x, y, 1) & 7) / 255.0f;
         float shade = 0.55f + 0.25f * fractalNoise(u, v, 10) + grain;
         Rgba c = check ? Rgba{shade, shade * 0.95f, shade * 0.85f} : Rgba{shade * 0.7f, shade * 0.72f, shade * 0.8f};
         return mix(c, Rgba{0.3f, 0.35f, 0.5f}, 0.3f * v);
       }},
      {512, 256,
       [](float u, float v, uint32_t, uint32_t) {  // bricks
         float row = v * 8;
         // Odd rows shift by half a brick. With eight rows and eight whole bricks across, the
         // pattern meets itself at both pairs of edges.
         float offset = (int(row) & 1) ? 0.5f : 0.0f;
         float column = u * 8 + offset;
         bool mortar = row - std::floor(row) < 0.08f || column - std::floor(column) < 0.04f;
         float tone = 0.8f + 0.2f * valueNoise(u, v, 16, 2);
         return mortar ? Rgba{0.75f, 0.72f, 0.68f} : Rgba{0.62f * tone, 0.25f * tone, 0.18f * tone};
       }},
      {512, 512,
       [](float u, float v, uint32_t, uint32_t) {  // wood rings
         float dx = u - 0.5f, dy = v - 0.5f;
         // The sine repeats every 0.05 of radius, so about ten rings fit between the centre and
         // the middle of an edge. The noise shifts them by up to one and a half rings, which makes
         // them uneven.
         float rings = sinOf((std::sqrt(dx * dx + dy * dy) * 40 + 3 * fractalNoise(u, v, 3)) * pi);
         return mix(Rgba{0.55f, 0.35f, 0.18f}, Rgba{0.78f, 0.58f, 0.34f}, 0.5f + 0.5f * rings);
       }},
      {256, 256,
       [](float u, float v, uint32_t, uint32_t) {  // checker
         bool check = ((int(u * 8) + int(v * 8)) & 1) != 0;
         return check ? Rgba{0.95f, 0.95f, 0.9f} : Rgba{0.15f, 0.2f, 0.55f};
       }},
      {256, 128,
       [](float u, float v, uint32_t, uint32_t) {  // stripes over a gradient
         float stripe = (int(u * 16) & 1) ? 1.0f : 0.6f;
         return Rgba{stripe * (0.3f + 0.7f * v), stripe * 0.8f, stripe * (1 - 0.6f * v)};
       }},
      {256, 256,
       [](float u, float v, uint32_t, uint32_t) {  // soft dots, transparent between them
         float cx = u * 4 - std::floor(u * 4) - 0.5f, cy = v * 4 - std::floor(v * 4) - 0.5f;
         // d is 0 at a dot's centre and 1 at the middle of its cell's edge. Towards the corners it
         // passes 1, where the alpha below is held at 0.
         float d = std::sqrt(cx * cx + cy * cy) * 2;
         return Rgba{1.0f, 0.85f - 0.4f * d, 0.2f + 0.5f * u, std::fmax(0.0f, 1 - d)};
       }},
      {128, 128,
       [](float u, float v, uint32_t, uint32_t) {  // clouds
         float n = fractalNoise(u, v, 20);
         return mix(Rgba{0.2f, 0.4f, 0.8f}, Rgba{1, 1, 1}, n);
       }},
      {128, 64,
       [](float u, float v, uint32_t, uint32_t) {  // hue sweep
         return Rgba{0.5f + 0.5f * sinOf(u * 2 * pi), 0.5f + 0.5f * sinOf(u * 2 * pi + 2.1f),
                     0.5f + 0.5f * sinOf(u * 2 * pi + 4.2f) * (1 - v)};
       }},
      {64, 64,
       [](float, float, uint32_t x, uint32_t y) {  // grid lines
         // Lines are 16 texels apart at any size, so an 8 by 8 version has just its top row and
         // left column lit.
         bool line = x % 16 == 0 || y % 16 == 0;
         return line ? Rgba{0.1f, 0.9f, 0.4f} : Rgba{0.05f, 0.15f, 0.1f};
       }},
      {64, 32,
       [](float, float, uint32_t x, uint32_t y) {  // diagonal stripes
         bool stripe = ((x + y) / 4) & 1;
         return stripe ? Rgba{0.9f, 0.8f, 0.1f} : Rgba{0.1f, 0.1f, 0.1f};
       }},
      {32, 32,
       [](float, float, uint32_t x, uint32_t y) {  // small checker
         return ((x / 4 + y / 4) & 1) ? Rgba{0.9f, 0.2f, 0.2f} : Rgba{0.95f, 0.95f, 0.95f};
       }},
      {128, 128,
       [](float u, float v, uint32_t, uint32_t) {  // plasma
         // p is a sum of four sines and lies between -4 and 4. The green formula could therefore
         // fall to -0.1, and channel clamps such values.
         float p = sinOf(u * 10) + sinOf(v * 12) + sinOf((u + v) * 8) + sinOf(hypotOf(u - 0.5f, v - 0.5f) * 20);
         return Rgba{0.5f + 0.12f * p, 0.3f + 0.1f * p, 0.6f - 0.1f * p};
       }},
  };
}

std::unique_ptr<Texture> makeTexture(const TexturePlan& plan, uint32_t divisor) {
  auto texture = std::make_unique<Texture>();
  // divisor must not be 0. With 8 the smallest picture, 32 by 32, comes down to exactly the
  // minimum of 4.
  texture->width = std::max(4u, plan.width / divisor);
  texture->height = std::max(4u, plan.height / divisor);
  texture->pixelFormat = PixelRgba;
  texture->pixels.resize(size_t(texture->width) * texture->height * 4);
  bool opaque = true;
  uint8_t* out = texture->pixels.data();
  for (uint32_t y = 0; y < texture->height; ++y)
    for (uint32_t x = 0; x < texture->width; ++x) {
      // Sampling at texel centres keeps u and v strictly inside 0 to 1: a width of 4 gives 0.125,
      // 0.375, 0.625 and 0.875.
      Rgba c = plan.picture((x + 0.5f) / texture->width, (y + 0.5f) / texture->height, x, y);
      *out++ = channel(c.r);
      *out++ = channel(c.g);
      *out++ = channel(c.b);
      *out = channel(c.a);
      // The pointer stays on the alpha byte until this test has read it. The flag looks at the
      // stored byte, so an alpha that rounds to 255 counts as opaque.
      opaque = opaque && *out == 255;
      ++out;
    }
  texture->opaque = opaque ? 1 : 0;
  return texture;
}

// ---------------------------------------------------------------- geometry

using Surface = std::function<Vector3(float u, float v)>;

Vertex makeVertex(Vector3 p, Vector3 n, float s, float t) {
  Vertex vertex{};
  store(vertex.position, p);
  store(vertex.normal, n);
  // Vertex colours are full white with full alpha, so they add no tint of their own.
  for (uint8_t& c : vertex.colour) c = 255;
  vertex.texCoord[0] = s;
  vertex.texCoord[1] = t;
  return vertex;
}

// The normal as the cross product of the surface's partial derivatives, so
// that triangles wound along u then v face the way it points. At a pole,
// where the u derivative vanishes, the derivatives are taken a little inside.
Vector3 surfaceNormal(const Surface& f, float u, float v) {
  const float e = 1e-3f;
  // Two signs are needed because v is clamped. At v = 0 the step of 0.01 moves off the pole; at v
  // = 1 it is clamped back onto it, and the step of -0.01 does the work.
  for (float inset : {0.0f, 0.01f, -0.01f}) {
    float vv = std::fmin(std::fmax(v + inset, 0.0f), 1.0f);
    // u is stepped past 0 and 1 without clamping, so a surface must be defined slightly beyond
    // both ends in u. v is clamped, which keeps profiles and curves within their range and gives a
    // one-sided difference at the ends.
    Vector3 du = f(u + e, vv) - f(u - e, vv);
    Vector3 dv = f(u, std::fmin(vv + e, 1.0f)) - f(u, std::fmax(vv - e, 0.0f));
    Vector3 n = cross(du, dv);
    if (length(n) > 1e-9f) return normalise(n);
  }
  // Reached when the derivatives vanish at all three places, so that normalise is not handed a
  // zero vector.
  return {0, 0, 1};
}

// Call this after the last vertex has been added, as bounds and radius come from the vertices
// present now. meshOf does so for its sub-meshes.
void finishSubMesh(SubMesh& sub) {
  for (const Vertex& vertex : sub.vertices) grow(sub.bounds, toVector(vertex.position));
  sub.radius = radius(sub.bounds);
}

// A grid of around x along quads over u in [0, 1] and v in [v0, v1], with
// texture coordinates growing downwards from 0 as authored packages store them.
void addGrid(SubMesh& sub, const Surface& f, uint32_t around, uint32_t along, float v0, float v1, float repeat) {
  // Indices are offset by the vertices already there, which lets several grids share one sub-mesh,
  // as the serpent's body and tail do. They are 16 bits wide, so a sub-mesh can hold at most
  // 65,536 vertices.
  uint16_t base = uint16_t(sub.vertices.size());
  // Both ends are included, giving (around + 1) by (along + 1) vertices. On a closed surface the
  // last column repeats the positions of the first but carries u = 1, so the texture does not run
  // backwards across the seam.
  for (uint32_t j = 0; j <= along; ++j)
    for (uint32_t i = 0; i <= around; ++i) {
      float u = float(i) / float(around), v = v0 + (v1 - v0) * float(j) / float(along);
      sub.vertices.push_back(makeVertex(f(u, v), surfaceNormal(f, u, v), u * repeat, -v * repeat));
    }
  for (uint32_t j = 0; j < along; ++j)
    for (uint32_t i = 0; i < around; ++i) {
      // With around = 2 a row has three vertices, and the first quad has a = 0, b = 1, c = 4, d =
      // 3. It becomes the triangles 0, 1, 4 and 0, 4, 3, wound along u then v to agree with
      // surfaceNormal.
      uint16_t a = uint16_t(base + j * (around + 1) + i), b = uint16_t(a + 1);
      uint16_t d = uint16_t(a + around + 1), c = uint16_t(d + 1);
      for (uint16_t index : {a, b, c, a, c, d}) sub.indices.push_back(index);
    }
}

std::unique_ptr<Mesh> meshOf(std::vector<SubMesh> subMeshes, uint8_t skinned) {
  auto mesh = std::make_unique<Mesh>();
  mesh->subMeshes = std::move(subMeshes);
  for (SubMesh& sub : mesh->subMeshes) {
    // The sub-mesh must be finished first, because the mesh's bounds are grown from its two
    // corners instead of from the vertices again.
    finishSubMesh(sub);
    grow(mesh->bounds, toVector(sub.bounds.min));
    grow(mesh->bounds, toVector(sub.bounds.max));
  }
  mesh->radius = radius(mesh->bounds);
  mesh->skinned = skinned;
  return mesh;
}

std::unique_ptr<Model> modelOf(std::unique_ptr<Mesh> mesh) { return modelOfMesh(std::move(mesh), farEnd); }

// A surface split into one sub-mesh per material slot, by bands of v.
std::unique_ptr<Model> surfaceModel(const Surface& f, uint32_t around, uint32_t along, uint32_t slots, float repeat) {
  // Bands share the rows evenly and the remainder is dropped: 61 rows over two slots give 30 each.
  // Neighbouring bands both place a row of vertices on their common border, so no gap opens, and v
  // keeps running across it, so the texture continues.
  std::vector<SubMesh> subMeshes(slots);
  for (uint32_t slot = 0; slot < slots; ++slot) {
    subMeshes[slot].materialSlot = slot;
    addGrid(subMeshes[slot], f, around, std::max(1u, along / slots), float(slot) / float(slots),
            float(slot + 1) / float(slots), repeat);
  }
  return modelOf(meshOf(std::move(subMeshes), 0));
}

// Surfaces of revolution about +z: radius and height along the profile.
Surface revolution(std::function<float(float)> radiusAt, std::function<float(float)> heightAt) {
  // The profile functions are captured by value, since the surface outlives this call. heightAt
  // has to rise with v for the winding and the normals to face outwards.
  return [=](float u, float v) {
    float r = radiusAt(v);
    return Vector3{r * cosOf(2 * pi * u), r * sinOf(2 * pi * u), heightAt(v)};
  };
}

// A tube of the given radius around a closed or open curve.
Surface tube(std::function<Vector3(float)> curve, float tubeRadius) {
  return [=](float u, float v) {
    Vector3 c = curve(v);
    // The difference is clamped to the curve's ends, where it becomes one-sided.
    Vector3 tangent = normalise(curve(std::fmin(v + 1e-3f, 1.0f)) - curve(std::fmax(v - 1e-3f, 0.0f)));
    // A tangent close to vertical would be nearly parallel to z and leave almost no cross product
    // to normalise, so x takes over as the reference there.
    Vector3 reference = std::fabs(tangent.z) < 0.9f ? Vector3{0, 0, 1} : Vector3{1, 0, 0};
    Vector3 n = normalise(cross(tangent, reference));
    Vector3 b = cross(tangent, n);
    float a = 2 * pi * u;
    // Wound so that u then v turns outwards.
    return c + (n * cosOf(a) + b * sinOf(a)) * tubeRadius;
  };
}

struct ModelPlan {
  Surface surface;
  uint32_t around, along;  // typical grid
  uint32_t slots;  // sub-meshes, one per material slot
  float repeat;
};

// The position in this list is the model number, which synthScene relies on: object i shows model
// i, and number 5 is paired with the transparent texture and drawn last. Reordering the entries
// means changing those choices too.
std::vector<ModelPlan> rigidModelPlans() {
  auto constantRadius = [](float r) { return [r](float) { return r; }; };
  auto linear = [](float a, float b) { return [a, b](float v) { return a + (b - a) * v; }; };
  return {
      // 0: the ground, a gentle height field 320 units wide.
      {[](float u, float v) {
         float x = (u - 0.5f) * 320, y = (v - 0.5f) * 320;
         return Vector3{x, y, 2.0f * sinOf(x * 0.05f) * cosOf(y * 0.04f) - 2};
       },
       112, 112, 1, 6},
      // 1: a sphere.
      {revolution([](float v) { return 12 * sinOf(pi * v); }, [](float v) { return -12 * cosOf(pi * v); }), 96, 64,
       2, 2},
      // 2: a torus lying flat.
      {tube([](float v) { return Vector3{14 * cosOf(2 * pi * v), 14 * sinOf(2 * pi * v), 0}; }, 4.5f), 40, 120,
       1, 4},
      // 3: a vase.
      {revolution([](float v) { return 6 + 4 * sinOf(v * 5) + 2 * v; }, linear(-14, 14)), 80, 56, 1, 2},
      // 4: a cone.
      {revolution(linear(12, 0.01f), linear(-10, 14)), 80, 40, 2, 2},
      // 5: a column (the transparent dots wrap it, drawn last).
      {revolution(constantRadius(8), linear(-14, 14)), 72, 48, 1, 3},
      // 6: a torus knot.
      {tube(
           [](float v) {
             float t = 2 * pi * v;
             // The curve goes twice around the z axis while its distance and height swing three
             // times, which ties it into a trefoil and closes it at v = 1.
             float r = 10 + 4 * cosOf(3 * t);
             return Vector3{r * cosOf(2 * t), r * sinOf(2 * t), 4 * sinOf(3 * t)};
           },
           2.5f),
       24, 220, 1, 8},
      // 7: an egg.
      {revolution([](float v) { return 9 * sinOf(pi * v) * (1.1f - 0.3f * v); },
                  [](float v) { return -13 * cosOf(pi * v); }),
       80, 60, 2, 2},
      // 8: a spring.
      {tube(
           [](float v) {
             // Four full turns over a height of 28 put the coils 7 apart, more than the tube's
             // diameter of 4, so they do not touch.
             float t = 8 * pi * v;
             return Vector3{9 * cosOf(t), 9 * sinOf(t), -14 + 28 * v};
           },
           2.0f),
       20, 240, 1, 6},
      // 9: a bowl, open at the top.
      {revolution([](float v) { return 3 + 11 * sinOf(v * pi * 0.5f); },
                  [](float v) { return -8 + 8 * (1 - cosOf(v * pi * 0.5f)) * 1.2f; }),
       80, 40, 1, 2},
      // 10: a capsule.
      {revolution([](float v) { return 7 * std::sqrt(std::fmax(0.0f, 1 - powOf(2 * v - 1, 8.0f))); },
                  linear(-15, 15)),
       72, 64, 2, 2},
      // 11: a ring standing upright.
      {tube([](float v) { return Vector3{16 * cosOf(2 * pi * v), 0, 16 * sinOf(2 * pi * v)}; }, 2.5f), 28, 140, 1,
       6},
      // 12: a pill of flattened spheres.
      {revolution([](float v) { return 13 * sinOf(pi * v); }, [](float v) { return -5 * cosOf(pi * v); }), 88, 44,
       1, 1},
      // 13: a wobbly top.
      {revolution([](float v) { return 11 * sinOf(pi * v) * (1 + 0.15f * sinOf(v * 20)); }, linear(-12, 12)), 96,
       64, 2, 1},
  };
}

// The serpent: a body tube and a tail tube along +x from 0 to 120, with 131
// fins along its back, skinned to a chain of bones one segment apart. Its
// vertex, weight and index counts are those of a typical skinned sub-mesh.
constexpr uint32_t serpentBones = 12;
constexpr float serpentLength = 120;

// The body starts at about 4.2, swells to 7 near x = 34 and narrows to about 3.6 at x = 84. The
// tail takes over at 3.6 and thins to 0.8 at the end. The two formulas must keep meeting at 84, or
// a step shows in the skin.
float serpentRadius(float x) { return x < 84 ? 3 + 4 * sinOf(pi * std::fmin(x / 84 + 0.1f, 0.95f)) : 3.6f - 2.8f * (x - 84) / 36; }

// firstBone is the number that the scene's first bone node will have, and the bones must follow it
// without a gap. The grid sizes here are fixed, so the serpent is equally detailed in both
// variants.
std::unique_ptr<Model> serpentModel(uint32_t firstBone) {
  SubMesh sub;
  auto body = [](float x0, float x1) {
    return [x0, x1](float u, float v) {
      float x = x0 + (x1 - x0) * v, r = serpentRadius(x), a = 2 * pi * u;
      // u turns from -z towards +y so that u then v faces outwards.
      return Vector3{x, r * sinOf(a), -r * cosOf(a)};
    };
  };
  // Body, tail and fins go into one sub-mesh of 646 + 198 + 524 = 1368 vertices, well within
  // 16-bit indices.
  addGrid(sub, body(0, 84), 16, 37, 0, 1, 1);
  addGrid(sub, body(84, serpentLength), 10, 17, 0, 1, 1);
  const uint32_t fins = 131;
  for (uint32_t f = 0; f < fins; ++f) {
    // Fins stand from x = 1 to x = 118 and rise up to 3 above the skin. Their lower edge lies 0.2
    // below the radius, so they are rooted in the body.
    float x = 1 + (serpentLength - 3) * float(f) / float(fins - 1), r = serpentRadius(x), h = 1.5f + 1.5f * sinOf(f * 0.7f);
    uint16_t base = uint16_t(sub.vertices.size());
    Vector3 n = {0, -1, 0};
    sub.vertices.push_back(makeVertex({x - 0.4f, 0, r - 0.2f}, n, 0, 0));
    sub.vertices.push_back(makeVertex({x + 0.4f, 0, r - 0.2f}, n, 1, 0));
    sub.vertices.push_back(makeVertex({x + 0.4f, 0, r + h}, n, 1, -1));
    sub.vertices.push_back(makeVertex({x - 0.4f, 0, r + h}, n, 0, -1));
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) sub.indices.push_back(uint16_t(base + i));
  }
  // Each vertex follows the two bones around its place along the spine.
  const float segment = serpentLength / float(serpentBones - 1);
  sub.skinWeights.resize(sub.vertices.size());
  for (size_t v = 0; v < sub.vertices.size(); ++v) {
    // Stopping just short of the last bone keeps bone + 1 valid. A vertex at x = 60 gives f = 5.5
    // and follows bones 5 and 6 by half each; one at x = 120 follows bone 10 barely and bone 11
    // almost fully.
    float f = std::fmin(std::fmax(sub.vertices[v].position[0] / segment, 0.0f), float(serpentBones - 1) - 1e-4f);
    uint32_t bone = std::min(uint32_t(f), serpentBones - 2);
    float w = f - float(bone);
    SkinWeights& weights = sub.skinWeights[v];
    weights.boneNodes[0] = int32_t(firstBone + bone);
    weights.boneNodes[1] = int32_t(firstBone + bone + 1);
    // -1 marks a slot without a bone, and appendCopy leaves such entries alone when it renumbers.
    weights.boneNodes[2] = weights.boneNodes[3] = -1;
    weights.weights[0] = 1 - w;
    weights.weights[1] = w;
    // The unused weights are NaN, so code that sums weights has to check the node number first or
    // the NaN spreads to the result.
    weights.weights[2] = weights.weights[3] = std::nanf("");
  }
  std::vector<SubMesh> subMeshes;
  subMeshes.push_back(std::move(sub));
  return modelOf(meshOf(std::move(subMeshes), 1));
}

// ---------------------------------------------------------------- the scene

struct SceneBuilder {
  Scene& out;
  const SynthShape& shape;

  // Appends a node under parent (always an earlier node) and lists it among
  // the parent's children.
  Node& addNode(int32_t parent) {
    auto node = std::make_unique<Node>();
    node->parent = parent;
    // The link is made before the push, while the node count still equals the new node's number.
    // The parent must already be in the list.
    if (parent >= 0) out.nodes[size_t(parent)]->children.push_back(uint32_t(out.nodes.size()));
    out.nodes.push_back(std::move(node));
    // Nodes are held by pointer, so this reference stays valid when the list grows.
    return *out.nodes.back();
  }

  // A fully animated node whose local transform at phase 0..1 is motion(phase).
  Node& addAnimated(int32_t parent, uint32_t keys, std::function<Matrix(float)> motion) {
    Node& node = addNode(parent);
    // motion is called for the keys right here and is not kept, so it may refer to the caller's
    // locals.
    bakedTrack(node.transform, keys, [&](MatrixKey& key, float phase) { setMatrix(key, motion(phase)); });
    return node;
  }

  Node& addFixed(int32_t parent, const Matrix& local) {
    Node& node = addNode(parent);
    constantMatrix(node.transform, local);
    return node;
  }
};

void addMaterials(Scene& out) {
  // The first twelve materials each show the texture of the same number; the rest are plain
  // colours. The serpent uses number 58, the last, so this count and that number have to change
  // together.
  for (uint32_t i = 0; i < 59; ++i) {
    auto material = std::make_unique<Material>();
    bool textured = i < 12;
    float hue = float(i) * 0.61803f;
    float r = 0.5f + 0.45f * sinOf(2 * pi * hue), g = 0.5f + 0.45f * sinOf(2 * pi * hue + 2.1f),
          b = 0.5f + 0.45f * sinOf(2 * pi * hue + 4.2f);
    if (textured) {
      material->maps[Material::baseMap] = int32_t(i);
      constantMatrix(material->mapMatrices[Material::baseMap], identityMatrix);
      // A neutral light grey lets the texture's own colours come through.
      r = g = b = 0.9f;
    }
    constantScalar(material->shininess, 0.2f + 0.05f * float(i % 8));
    constantColour(material->emission, 0, 0, 0, 1);
    constantColour(material->specular, 0.6f, 0.6f, 0.6f, 1);
    constantColour(material->diffuse, r, g, b, 1);
    constantColour(material->ambient, r * 0.6f, g * 0.6f, b * 0.6f, 1);
    constantScalar(material->reservedScalar, textured ? 0.0f : 1.0f);
    out.materials.push_back(std::move(material));
  }
  out.materials.back()->twoSided = 1;  // the serpent's, so its fins show from both sides
}

void addLights(Scene& out, const SynthShape& shape) {
  const float positions[4][3] = {{140, 90, 160}, {-150, 70, 130}, {10, -160, 110}, {60, 20, 45}};
  const float tints[4][3] = {{1, 0.95f, 0.85f}, {0.6f, 0.7f, 1}, {1, 0.6f, 0.5f}, {0.5f, 1, 0.6f}};
  for (uint32_t i = 0; i < 4; ++i) {
    auto light = std::make_unique<Light>();
    light->type = 2;
    // With constant attenuation 1 and the other two 0, brightness does not fall off with distance.
    constantScalar(light->quadraticAttenuation, 0);
    constantScalar(light->constantAttenuation, 1);
    constantScalar(light->linearAttenuation, 0);
    light->position.keys.resize(1);
    light->position.keys[0] = ColourKey{constantStart, farEnd, {positions[i][0], positions[i][1], positions[i][2], 1}};
    // pulse returns a function that refers to i and tints, so it must be used within this turn of
    // the loop, as both calls below do. level is copied because it is gone once pulse returns.
    auto pulse = [&](float level) {
      return [&, level](ColourKey& key, float phase) {
        // The factor swings between 0.5 and 1 of level. Light i makes i + 1 whole cycles, so its
        // last key matches its first, and the 0.3 offset keeps the lights from pulsing in step.
        float p = level * (0.75f + 0.25f * sinOf(2 * pi * (phase * float(i + 1) + 0.3f * float(i))));
        key.value[0] = tints[i][0] * p;
        key.value[1] = tints[i][1] * p;
        key.value[2] = tints[i][2] * p;
        key.value[3] = 1;
      };
    };
    spreadTrack(light->diffuse, shape.lightKeys[i], shape.frameCount, pulse(i == 0 ? 0.9f : 0.5f));
    spreadTrack(light->specular, shape.lightKeys[i], shape.frameCount, pulse(0.4f));
    out.lights.push_back(std::move(light));
  }
}

void addCamera(Scene& out, const SynthShape& shape) {
  auto camera = std::make_unique<Camera>();
  camera->name = "CameraOrbit";
  bakedTrack(camera->keys, shape.trackKeys, [](CameraKey& key, float phase) {
    // The orbit covers 216 degrees, from -90 to 126, so the camera jumps back when the animation
    // restarts.
    float angle = -0.5f * pi + 1.2f * pi * phase;
    Vector3 eye = {230 * cosOf(angle), 230 * sinOf(angle), 95 + 12 * sinOf(2 * pi * phase)};
    // The direction is left at full length, from the eye to a point 8 above the origin. At phase 0
    // the eye is at (0, -230, 95) and the direction is (0, 230, -87).
    Vector3 direction = Vector3{0, 0, 8} - eye;
    Vector3 up = normalise({0.02f * sinOf(2 * pi * phase), 0.02f * cosOf(2 * pi * phase), 1});
    store(key.direction, direction);
    store(key.position, eye);
    store(key.up, up);
    key.fieldOfView = 54.43f;
    key.perspective = 1;
    key.nearClip = 1;
    key.farClip = 2000;
    key.zoom = 1;
  });
  out.cameras.push_back(std::move(camera));
}

}  // namespace

// The variants differ in track lengths, texture sizes and grid density. Counts of models, nodes,
// materials and textures are the same in both.
SynthShape synthShape(SynthVariant variant) {
  if (variant == SynthVariant::Typical) return {1333, 1281, 976, {213, 160, 120, 80}, 1, 96};
  return {42, 40, 30, {7, 5, 4, 3}, 8, 25};
}

Scene synthScene(SynthVariant variant) {
  const SynthShape shape = synthShape(variant);
  Scene out;

  // Models: fourteen rigid shapes, then the serpent (its bones are nodes 31 to 42).
  std::vector<ModelPlan> plans = rigidModelPlans();
  for (const ModelPlan& plan : plans) {
    // tessellation is a percentage of the planned grid. At 25 the ground's 112 becomes 28, while
    // the spring's 20 would drop to 5 and is raised to 6. The minimum for along leaves two rows
    // for each slot.
    uint32_t around = std::max(6u, plan.around * shape.tessellation / 100);
    uint32_t along = std::max(2 * plan.slots, plan.along * shape.tessellation / 100);
    out.models.push_back(surfaceModel(plan.surface, around, along, plan.slots, plan.repeat));
  }
  // The serpent is built before the nodes exist, so this number is fixed in advance: the root is
  // 0, pivots and objects take 1 to 28, and the serpent's frame and skin node are 29 and 30.
  // Adding a node before the bones means changing it, together with the parent number 29 used
  // below.
  const uint32_t firstBone = 31;
  out.models.push_back(serpentModel(firstBone));

  for (const TexturePlan& plan : texturePlans()) out.textures.push_back(makeTexture(plan, shape.textureDivisor));
  addCamera(out, shape);
  addMaterials(out);
  addLights(out, shape);

  // Nodes: the root; a turning pivot and an object for each rigid model; the
  // serpent's frame, its skin node and its bones; then helper frames that
  // draw nothing (attachment points, as exported scenes carry them).
  SceneBuilder build{out, shape};
  const uint32_t full = shape.trackKeys;
  build.addFixed(-1, identityMatrix);
  // Object i gets two nodes, its pivot at 1 + 2i and itself at 2 + 2i.
  for (uint32_t i = 0; i < 14; ++i) {
    // The ground, i = 0, stays still at the centre. The other thirteen start evenly spaced around
    // the circle and swing a quarter turn, odd ones counter-clockwise and even ones clockwise.
    float start = 2 * pi * float(i) / 13.0f, turn = i == 0 ? 0.0f : 0.5f * pi * (i % 2 ? 1.0f : -1.0f);
    build.addAnimated(0, full, [=](float phase) { return rotationZ(start + turn * phase); });
    int32_t pivot = int32_t(out.nodes.size() - 1);
    // Distances of 70, 82 and 94 and heights from 18 to 27 alternate, so neighbours in the ring
    // are staggered.
    float ring = i == 0 ? 0.0f : 70.0f + 12.0f * float(i % 3), height = i == 0 ? 0.0f : 18.0f + 3.0f * float(i % 4);
    Node& object = build.addAnimated(pivot, full, [=](float phase) {
      if (i == 0) return identityMatrix;
      // Spin makes one to three whole turns and bob two whole waves, so both end where they began.
      float spin = 2 * pi * phase * float(1 + i % 3), bob = 3 * sinOf(2 * pi * phase * 2 + float(i));
      return multiply(multiply(rotationZ(spin), rotationX(0.2f * sinOf(2 * pi * phase + float(i)))),
                      translation(ring, 0, height + bob));
    });
    object.model = int32_t(i);
    // The list is indexed by material slot. The first twelve objects take the textured material of
    // their own number; objects 12 and 13 take the plain materials 24 and 25.
    object.materials.push_back(i < 12 ? i : 12 + i);
    // Models with two sub-meshes need a second entry, for slot 1. These come from the plain
    // materials, 31 to 43.
    if (plans[i].slots > 1) object.materials.push_back(30 + i);
    if (i == 5) object.drawLast = 1;  // the see-through column
  }

  // The serpent lies across the middle; its skin node carries the bind pose.
  const Matrix serpentPlace = translation(-serpentLength / 2, -8, 12);
  build.addFixed(0, serpentPlace);  // node 29
  Node& skin = build.addFixed(29, identityMatrix);  // node 30
  skin.model = 14;
  skin.materials.push_back(58);
  skin.bindShape = serpentPlace;
  const float segment = serpentLength / float(serpentBones - 1);
  for (uint32_t b = 0; b < serpentBones; ++b) {
    // Bones form a chain, each hanging from the one added just before, so a bend carries on to the
    // bones behind it. The first hangs from the serpent's frame.
    int32_t parent = b == 0 ? 29 : int32_t(out.nodes.size() - 1);
    Node& bone = build.addAnimated(parent, full, [=](float phase) {
      // Each bone lags 0.7 radians behind the previous one, which sends a wave along the body. Two
      // whole cycles fit the track, so it ends in the pose it started in.
      float bend = 0.22f * sinOf(2 * pi * (2 * phase) - 0.7f * float(b));
      return multiply(rotationZ(b == 0 ? 0.0f : bend), translation(b == 0 ? 0.0f : segment, 0, 0));
    });
    // Inverse of the bone's bind pose, a pure translation along the spine.
    bone.boneOffset = translation(-(serpentPlace.m[12] + segment * float(b)), -serpentPlace.m[13], -serpentPlace.m[14]);
  }

  // Helpers up to 217 nodes: 113 fully animated, one whose track stops early,
  // and 60 fixed ones, which brings the transform keys to 197,032 in the
  // typical variant.
  const uint32_t helpers = 217 - uint32_t(out.nodes.size());
  // The 14 pivots, 14 objects, 12 bones and 113 animated helpers make 153 tracks of 1281 keys, or
  // 195,993. The shorter track adds 976 and the 63 fixed nodes one key each, which gives the
  // 197,032.
  for (uint32_t h = 0; h < helpers; ++h) {
    // The first 28 helpers hang from the pivots and objects. Later ones hang from earlier helpers,
    // up to three on each: h = 28, 29 and 30 share node 43. Helper h is node 43 + h, so its parent
    // has a lower number, as addNode requires.
    int32_t parent = h < 28 ? int32_t(1 + h) : int32_t(43 + (h - 28) / 3);
    Matrix offset = translation(4 * sinOf(float(h)), 4 * cosOf(float(h)), 2 + float(h % 5));
    if (h < 113)
      build.addAnimated(parent, full, [=](float phase) { return multiply(rotationZ(2 * pi * phase), offset); });
    else if (h == 113)
      build.addAnimated(parent, shape.longTrackKeys, [=](float phase) { return multiply(rotationX(pi * phase), offset); });
    else
      build.addFixed(parent, offset);
  }

  out.backgroundImage = 0;
  constantColour(out.background, 0.08f, 0.1f, 0.16f, 1);
  constantColour(out.ambient, 0.3f, 0.3f, 0.3f, 1);
  out.aspectRatio = 4.0f / 3.0f;
  out.showStatistics = 0;
  return out;
}

namespace {

// Moves `copy` behind what `out` holds, its indices shifted to match.
void appendCopy(Scene& out, Scene copy) {
  // The shifts are the sizes before anything is moved; reading them later would count the copy's
  // own items. Appending a first copy shifts nodes by 217, so its serpent's bones start at 248,
  // and it shifts models by 15, textures by 12 and materials by 59.
  const int32_t models = int32_t(out.models.size()), textures = int32_t(out.textures.size());
  const int32_t nodes = int32_t(out.nodes.size());
  const uint32_t materials = uint32_t(out.materials.size());
  for (auto& model : copy.models) {
    for (auto& key : model->meshes.keys)
      for (auto& subMesh : key.mesh->subMeshes)
        for (SkinWeights& weights : subMesh.skinWeights)
          for (int32_t& bone : weights.boneNodes)
            if (bone >= 0) bone += nodes;
    out.models.push_back(std::move(model));
  }
  for (auto& texture : copy.textures) out.textures.push_back(std::move(texture));
  for (auto& camera : copy.cameras) out.cameras.push_back(std::move(camera));
  for (auto& material : copy.materials) {
    // A negative entry means that the material has no such map, and it must stay negative.
    for (int32_t& map : material->maps)
      if (map >= 0) map += textures;
    out.materials.push_back(std::move(material));
  }
  for (auto& light : copy.lights) out.lights.push_back(std::move(light));
  for (auto& node : copy.nodes) {
    // The copy's root keeps its negative parent, so the combined scene has one root per copy.
    if (node->parent >= 0) node->parent += nodes;
    if (node->model >= 0) node->model += models;
    for (uint32_t& child : node->children) child += uint32_t(nodes);
    for (uint32_t& material : node->materials) material += materials;
    out.nodes.push_back(std::move(node));
  }
}

}  // namespace

Scene synthScene(SynthVariant variant, uint32_t copies) {
  Scene out = synthScene(variant);
  // A fresh scene is built each time because appendCopy moves its contents away. A count of 0
  // gives the same result as 1.
  for (uint32_t copy = 1; copy < copies; ++copy) appendCopy(out, synthScene(variant));
  return out;
}

PackageContents synthContents(const Scene& synthetic, SynthVariant variant, uint32_t presentationMode) {
  PackageContents contents;
  // contents points at the caller's scene without owning it, so the scene must outlive the
  // returned value.
  contents.scene = &synthetic;
  contents.saver.framesPerSecond = 20;
  contents.saver.frameCount = synthShape(variant).frameCount;
  contents.saver.playbackStyle = 0;
  contents.saver.loggingEnabled = 0;
  contents.saver.saverName = "MyScreenSaver";
  // 0 selects dynamics and 2 logo; any other number falls back to the scene mode with camera 0.
  if (presentationMode == 0) contents.mode = DynamicsModeData{};
  else if (presentationMode == 2) contents.mode = LogoModeData{};
  else contents.mode = SceneModeData{0};
  return contents;
}

std::vector<uint8_t> synthPayload(SynthVariant variant, uint32_t presentationMode, uint32_t copies) {
  // The scene is kept in a local so that it is still alive while writePayload reads it through the
  // pointer in the contents.
  Scene synthetic = synthScene(variant, copies);
  return writePayload(synthContents(synthetic, variant, presentationMode));
}

std::vector<uint8_t> synthPackage(SynthVariant variant, uint32_t presentationMode, uint32_t copies) {
  return compressPackage(synthPayload(variant, presentationMode, copies));
}

std::vector<uint8_t> synthTypicalPackage() { return synthPackage(SynthVariant::Typical); }

// ---------------------------------------------------------------- command

namespace {

const char synthUsage[] =
    "Usage: tessaloom-pack synth [--typical | --small] [--scale K] [--mode scene|dynamics|logo]\n"
    "                            [--bare | --player PLAYER] -o FILE\n"
    "\n"
    "Writes a deterministic synthetic package: the same bytes on every run.\n"
    "\n"
    "  --typical        the shape of a typical package, about 19 MB inflated (default)\n"
    "  --small          the same collections with short tracks, a few hundred KB\n"
    "  --scale K        K copies of the content in one scene (1 to 100, default 1), drawn\n"
    "                   in the same place; for measuring how the player scales\n"
    "  --mode M         presentation mode: scene (default, camera 0), dynamics or logo\n"
    "  --bare           write the package alone: zlib stream and trailer (default)\n"
    "  --player PLAYER  append the package to a copy of the player PLAYER: a saver\n"
    "  -o, --output F   the file to write\n";

}  // namespace

int synthCommand(const Arguments& args) {
  if (wantsHelp(args)) {
    std::fputs(synthUsage, stdout);
    return exitSuccess;
  }
  SynthVariant variant = SynthVariant::Typical;
  uint32_t mode = 1;
  uint32_t copies = 1;
  std::string output, player;
  bool bare = false;
  for (OptionReader options(args); options.next();) {
    // When both variants are named, the later one wins.
    if (options.is("--typical")) variant = SynthVariant::Typical;
    else if (options.is("--small")) variant = SynthVariant::Small;
    else if (options.is("--bare")) bare = true;
    else if (options.is("--scale")) {
      copies = parseUnsigned(options.value(), "--scale");
      // More would outgrow memory long before a package's 4 GiB arrays.
      if (copies < 1 || copies > 100) throw UsageError("--scale must be from 1 to 100");
    }
    else if (options.is("--player")) player = options.value();
    else if (options.is("-o") || options.is("--output")) output = options.value();
    else if (options.is("--mode")) {
      std::string name = options.value();
      if (name == "dynamics") mode = 0;
      else if (name == "scene") mode = 1;
      else if (name == "logo") mode = 2;
      else throw UsageError("--mode must be scene, dynamics or logo, not '" + name + "'");
    } else options.unknown();
  }
  if (output.empty()) throw UsageError("no output file: give -o FILE");
  // A bare package is also what comes out when neither option is given, so bare serves just to
  // catch this contradiction.
  if (bare && !player.empty()) throw UsageError("--bare and --player exclude each other");

  std::fprintf(stderr, "synthesising the %s package...\n", variant == SynthVariant::Typical ? "typical" : "small");
  // Payload and compression are separate steps here, unlike in synthPackage, because the closing
  // message reports both sizes.
  std::vector<uint8_t> payload = synthPayload(variant, mode, copies);
  std::vector<uint8_t> package = compressPackage(payload);
  if (player.empty()) writeFileAtomically(output, package);
  else writeSaver(player, package, output);
  std::printf("wrote %s: package %zu bytes (payload %zu bytes inflated)\n", output.c_str(), package.size(),
              payload.size());
  return exitSuccess;
}
