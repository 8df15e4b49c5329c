// Cameras and lights: the player keeps them as world-space tracks, not on
// nodes, so each is evaluated through its node's world matrix at every tick
// (or once, when nothing above it moves).
#include "render/math.h"
#include "tools/importer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float degreesPerRadian = 57.29578f;
constexpr float assumedAspect = 4.0f / 3.0f;  // when the file gives none

Vector3 toVector3(const aiVector3D& v) { return {v.x, v.y, v.z}; }

Vector3 cross(Vector3 a, Vector3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

void store(float* out, Vector3 v) { out[0] = v.x, out[1] = v.y, out[2] = v.z; }

// The node a camera or light hangs from; null (with a warning) when none
// carries its name, in which case it stands at the origin.
int32_t nodeNamed(Import& import, const aiString& name, const char* what) {
  const aiNode* node = import.source->mRootNode->FindNode(name);
  if (node) return int32_t(import.nodeIndex.at(node));
  import.warn(std::string(what) + " \"" + name.C_Str() + "\" hangs from no node; placed at the origin");
  return -1;
}

Matrix worldAt(const Import& import, int32_t node, uint32_t tick) {
  return node < 0 ? toRowMatrix(import.axisConversion) : worldMatrixAt(import, uint32_t(node), tick);
}

uint32_t ticksFor(const Import& import, int32_t node) {
  return node >= 0 && isAnimated(import, uint32_t(node)) ? import.frames : 1;
}

// A baked track whose keys all hold one value keeps only the first.
template <class Key>
void dropRepeats(Array<Key>& keys) {
  auto sameValue = [](const Key& a, const Key& b) {
    return std::memcmp(reinterpret_cast<const char*>(&a) + 8, reinterpret_cast<const char*>(&b) + 8, sizeof(Key) - 8) == 0;
  };
  if (std::all_of(keys.begin(), keys.end(), [&](const Key& k) { return sameValue(k, keys[0]); })) keys.resize(1);
  setSpans(keys);
}

// The vertical field of view in degrees. Assimp documents mHorizontalFOV as
// half the horizontal angle, but its Collada, 3DS and FBX readers store the
// whole angle, and its glTF reader stores yfov times the aspect ratio.
float verticalFieldOfView(const Import& import, const aiCamera& camera) {
  float aspect = camera.mAspect > 0 ? camera.mAspect : assumedAspect;
  float radians;
  switch (import.format) {
    case SourceFormat::Gltf:
      radians = camera.mHorizontalFOV / (camera.mAspect > 0 ? camera.mAspect : 1.0f);
      break;
    case SourceFormat::Collada:
    case SourceFormat::ThreeDs:
    case SourceFormat::Fbx:
      radians = 2 * std::atan(std::tan(camera.mHorizontalFOV / 2) / aspect);
      break;
    default:
      radians = 2 * std::atan(std::tan(camera.mHorizontalFOV) / aspect);
      break;
  }
  float degrees = radians * degreesPerRadian;
  return std::isfinite(degrees) ? std::clamp(degrees, 1.0f, 170.0f) : 45.0f;
}

struct Framing {
  Vector3 centre{0, 0, 0};
  float radius = 1;
};

Framing framingOf(const Bounds& bounds) {
  Framing framing;
  if (bounds.min[0] <= bounds.max[0]) {
    framing.centre = centre(bounds);
    framing.radius = radius(bounds);
  }
  if (!(framing.radius > 1e-6f) || !std::isfinite(framing.radius)) framing.radius = 1;
  return framing;
}

CameraKey cameraKeyAt(const Import& import, const aiCamera& camera, int32_t node, uint32_t tick, const Framing& framing) {
  Matrix world = worldAt(import, node, tick);
  // Debian's Assimp 5.2 glTF reader repeats the node's translation as the
  // camera's own position; the camera sits at its node's origin.
  Vector3 local = import.format == SourceFormat::Gltf ? Vector3{0, 0, 0} : toVector3(camera.mPosition);
  Vector3 eye = transformPoint(local, world);
  Vector3 direction = normalise(transformNormal(toVector3(camera.mLookAt), world));
  Vector3 up = normalise(transformNormal(toVector3(camera.mUp), world));

  CameraKey key{};
  store(key.position, eye);
  store(key.direction, direction);
  store(key.up, up);
  key.zoom = 1;
  if (camera.mHorizontalFOV == 0 && camera.mOrthographicWidth > 0) {
    // An orthographic key's half height is tan(fov / 2) x zoom: 90 degrees
    // makes zoom the half height itself.
    key.perspective = 0;
    key.fieldOfView = 90;
    key.zoom = camera.mOrthographicWidth / (camera.mAspect > 0 ? camera.mAspect : 1.0f);
  } else {
    key.perspective = 1;
    key.fieldOfView = verticalFieldOfView(import, camera);
  }
  float distance = length(eye - framing.centre);
  key.nearClip = camera.mClipPlaneNear;
  key.farClip = camera.mClipPlaneFar;
  if (!(key.nearClip > 0) || !std::isfinite(key.nearClip)) key.nearClip = std::max(framing.radius * 0.01f, 1e-4f);
  if (!(key.farClip > key.nearClip) || !std::isfinite(key.farClip) || key.farClip > 1e30f)
    key.farClip = std::max(key.nearClip * 2, distance + 2 * framing.radius);
  return key;
}

// Whether any of the scene's bounding sphere lies in the key's view cone
// (taken round, with the width of a wide screen).
bool looksAt(const CameraKey& key, const Framing& framing) {
  Vector3 towards = framing.centre - toVector(key.position);
  float distance = length(towards);
  if (distance <= framing.radius) return true;
  float cosine = dot(towards, normalise(toVector(key.direction))) / distance;
  float halfAngle = key.perspective ? std::atan(std::tan(key.fieldOfView / 2 / degreesPerRadian) * 16 / 9) : 1.5f;
  float sphereAngle = std::asin(std::min(1.0f, framing.radius / distance));
  return std::acos(std::clamp(cosine, -1.0f, 1.0f)) <= halfAngle + sphereAngle;
}

// A camera that shows the whole scene at tick 0, from the front and a little
// above; the logo mode's turns about the vertical axis, so it looks across it.
std::unique_ptr<Camera> framingCamera(const Framing& framing, bool logo) {
  const float fieldOfView = 45;
  float distance = framing.radius / std::sin(fieldOfView / 2 / degreesPerRadian) * 1.1f;
  Vector3 direction = logo ? Vector3{-1, 0, 0} : normalise({0, -0.35f, -1});
  Vector3 up = logo ? Vector3{0, 0, 1} : Vector3{0, 1, 0};
  CameraKey key{};
  store(key.position, framing.centre - direction * distance);
  store(key.direction, direction);
  store(key.up, normalise(cross(cross(direction, up), direction)));
  key.fieldOfView = fieldOfView;
  key.perspective = 1;
  key.nearClip = std::max((distance - framing.radius) * 0.5f, framing.radius * 0.01f);
  key.farClip = distance + 2 * framing.radius;
  key.zoom = 1;
  auto camera = std::make_unique<Camera>();
  camera->keys.keys.resize(1);
  camera->keys.keys[0] = key;
  setSpans(camera->keys.keys);
  camera->name = "Framing";
  return camera;
}

template <class Key>
void setSingle(Track<Key>& track, const Key& key) {
  track.keys.resize(1);
  track.keys[0] = key;
  setSpans(track.keys);
}

void setScalar(Track<ScalarKey>& track, float value) { setSingle(track, ScalarKey{0, 0, value}); }

void setColour(Track<ColourKey>& track, float r, float g, float b, float a) {
  setSingle(track, ColourKey{0, 0, {r, g, b, a}});
}

// GL's spot exponent narrows the beam; a soft edge (inner cone much smaller
// than the outer) gets a stronger falloff, a hard edge none.
float spotExponent(float inner, float outer) {
  if (!(outer > 0) || !(inner >= 0) || inner >= outer) return 0;
  return std::clamp((1 - inner / outer) * 32, 0.0f, 128.0f);
}

std::unique_ptr<Light> convertLight(Import& import, const aiLight& source, float ambient[3]) {
  if (source.mType == aiLightSource_AMBIENT) {
    const aiColor3D& c = source.mColorAmbient.IsBlack() ? source.mColorDiffuse : source.mColorAmbient;
    ambient[0] += c.r, ambient[1] += c.g, ambient[2] += c.b;
    return nullptr;
  }
  if (source.mType == aiLightSource_UNDEFINED) {
    import.warn("light \"" + std::string(source.mName.C_Str()) + "\" has no type; left out");
    return nullptr;
  }
  if (source.mType == aiLightSource_AREA)
    import.warn("area light \"" + std::string(source.mName.C_Str()) + "\" is drawn as a point light");

  auto light = std::make_unique<Light>();
  int32_t node = nodeNamed(import, source.mName, "light");
  uint32_t ticks = ticksFor(import, node);
  bool directional = source.mType == aiLightSource_DIRECTIONAL;
  bool spot = source.mType == aiLightSource_SPOT;
  light->type = directional ? 0 : spot ? 3 : 2;

  light->position.keys.resize(ticks);
  light->spotDirection.keys.resize(ticks);
  for (uint32_t tick = 0; tick < ticks; ++tick) {
    Matrix world = worldAt(import, node, tick);
    Vector3 direction = normalise(transformNormal(toVector3(source.mDirection), world));
    ColourKey& position = light->position.keys[tick];
    if (directional) {
      // A directional light's position is the direction towards it, w = 0.
      store(position.value, direction * -1.0f);
      position.value[3] = 0;
    } else {
      store(position.value, transformPoint(toVector3(source.mPosition), world));
      position.value[3] = 1;
    }
    store(light->spotDirection.keys[tick].value, direction);
  }
  dropRepeats(light->position.keys);
  dropRepeats(light->spotDirection.keys);

  float constant = source.mAttenuationConstant, linear = source.mAttenuationLinear,
        quadratic = source.mAttenuationQuadratic;
  if (directional || !(constant >= 0 && linear >= 0 && quadratic >= 0) || constant + linear + quadratic <= 0)
    constant = 1, linear = 0, quadratic = 0;
  setScalar(light->constantAttenuation, constant);
  setScalar(light->linearAttenuation, linear);
  setScalar(light->quadraticAttenuation, quadratic);
  float cutoff = spot ? std::clamp(source.mAngleOuterCone * degreesPerRadian, 0.0f, 90.0f) : 180.0f;
  setScalar(light->spotCutoff, cutoff);
  setScalar(light->spotExponent, spot ? spotExponent(source.mAngleInnerCone, source.mAngleOuterCone) : 0.0f);
  const aiColor3D& d = source.mColorDiffuse;
  const aiColor3D& s = source.mColorSpecular;
  setColour(light->diffuse, d.r, d.g, d.b, 1);
  setColour(light->specular, s.r, s.g, s.b, 1);
  return light;
}

// A key light above and to the right of the first camera and a dimmer fill
// from the left, both directional so the scene's size does not matter.
void addDefaultLights(Import& import) {
  const CameraKey& view = import.scene.cameras[0]->keys.keys[0];
  Vector3 direction = normalise(toVector(view.direction));
  Vector3 up = normalise(toVector(view.up));
  Vector3 right = normalise(cross(direction, up));
  struct Default {
    Vector3 towards;
    float diffuse, specular;
  } defaults[] = {{direction * -1.0f + up * 0.9f + right * 0.6f, 0.85f, 0.6f},
                  {direction * -0.6f - up * 0.2f - right * 1.0f, 0.35f, 0.0f}};
  for (const Default& d : defaults) {
    auto light = std::make_unique<Light>();
    light->type = 0;
    Vector3 towards = normalise(d.towards);
    setColour(light->position, towards.x, towards.y, towards.z, 0);
    setSingle(light->spotDirection, VectorKey{0, 0, {-towards.x, -towards.y, -towards.z}});
    setScalar(light->spotExponent, 0);
    setScalar(light->spotCutoff, 180);
    setScalar(light->constantAttenuation, 1);
    setScalar(light->linearAttenuation, 0);
    setScalar(light->quadraticAttenuation, 0);
    setColour(light->diffuse, d.diffuse, d.diffuse, d.diffuse, 1);
    setColour(light->specular, d.specular, d.specular, d.specular, 1);
    import.scene.lights.push_back(std::move(light));
  }
}

}  // namespace

void importCamerasLights(Import& import, const PackOptions& options) {
  const aiScene* source = import.source;
  Framing framing = framingOf(sceneBounds(import));
  bool logo = options.mode == 2;

  if (logo) {
    // The logo mode rewrites camera 0's first key every frame and needs it
    // to be the only one, looking across the vertical axis.
    import.scene.cameras.push_back(framingCamera(framing, true));
    if (source->mNumCameras)
      import.warn("the logo mode moves a camera of its own; the scene's " + std::to_string(source->mNumCameras) +
                  " cameras are left out");
  } else {
    for (unsigned c = 0; c < source->mNumCameras; ++c) {
      const aiCamera& sourceCamera = *source->mCameras[c];
      auto camera = std::make_unique<Camera>();
      camera->name = sourceCamera.mName.C_Str();
      int32_t node = nodeNamed(import, sourceCamera.mName, "camera");
      uint32_t ticks = ticksFor(import, node);
      camera->keys.keys.resize(ticks);
      for (uint32_t tick = 0; tick < ticks; ++tick)
        camera->keys.keys[tick] = cameraKeyAt(import, sourceCamera, node, tick, framing);
      dropRepeats(camera->keys.keys);
      if (!looksAt(camera->keys.keys[0], framing))
        import.warn("camera \"" + camera->name + "\" does not look at the scene in its first frame");
      import.scene.cameras.push_back(std::move(camera));
    }
    if (import.scene.cameras.empty()) import.scene.cameras.push_back(framingCamera(framing, false));
  }

  float ambient[3] = {0, 0, 0};
  for (unsigned l = 0; l < source->mNumLights; ++l)
    if (auto light = convertLight(import, *source->mLights[l], ambient)) import.scene.lights.push_back(std::move(light));
  if (import.scene.lights.empty()) addDefaultLights(import);

  std::array<float, 3> base = options.ambient.value_or(std::array<float, 3>{0.2f, 0.2f, 0.2f});
  setColour(import.scene.ambient, base[0] + ambient[0], base[1] + ambient[1], base[2] + ambient[2], 1);
  std::array<float, 3> background = options.background.value_or(std::array<float, 3>{0, 0, 0});
  setColour(import.scene.background, background[0], background[1], background[2], 1);
  import.scene.aspectRatio = assumedAspect;
}
