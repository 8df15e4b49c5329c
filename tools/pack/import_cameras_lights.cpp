// Cameras and lights: the player keeps them as world-space tracks, not on
// nodes, so each is evaluated through its node's world matrix at every tick
// (or once, when nothing above it moves).
#include "render/math.h"
#include "tools/pack/importer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float degreesPerRadian = 57.29578f;
constexpr float assumedAspect = 4.0f / 3.0f;  // when the file gives none

Vector3 toVector3(const aiVector3D& v) { return {v.x, v.y, v.z}; }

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

// Assimp's animation time at a tick of the package's timeline.
double sourceTimeAt(const Import& import, uint32_t tick) {
  double ticksPerSecond = import.animation && import.animation->mTicksPerSecond > 0 ? import.animation->mTicksPerSecond : 25.0;
  return double(tick) * ticksPerSecond / import.fps;
}

// A 3DS camera looks from its node's origin at its target, which the file
// keeps in the coordinates of the camera node's parent, rolled about the
// line of sight from the file's up axis (+z).
void aimThreeDsCamera(const Import& import, const ThreeDsCamera& camera, int32_t node, uint32_t tick, Vector3 eye,
                      Vector3& direction, Vector3& up) {
  int32_t parent = node >= 0 ? import.scene.nodes[node]->parent : -1;
  Matrix parentWorld = worldAt(import, parent, tick);
  double frame = sourceTimeAt(import, tick);
  Vector3 towards = transformPoint(camera.targetAt(frame), parentWorld) - eye;
  if (length(towards) > 0) direction = normalise(towards);
  Vector3 fileUp = normalise(transformNormal({0, 0, 1}, parentWorld));
  if (std::fabs(dot(fileUp, direction)) > 0.999f) fileUp = normalise(transformNormal({0, 1, 0}, parentWorld));
  Vector3 level = normalise(fileUp - direction * dot(fileUp, direction));
  float roll = camera.rollAt(frame) / degreesPerRadian;
  up = level * std::cos(roll) + cross(direction, level) * std::sin(roll);
}

CameraKey cameraKeyAt(const Import& import, const aiCamera& camera, int32_t node, uint32_t tick, const Framing& framing,
                      const ThreeDsCamera* threeDs, const ColladaLens* lens) {
  Matrix world = worldAt(import, node, tick);
  // Debian's Assimp 5.2 glTF and 3DS readers repeat the node's translation
  // as the camera's own position; the camera sits at its node's origin.
  bool atNodeOrigin = import.format == SourceFormat::Gltf || import.format == SourceFormat::ThreeDs;
  Vector3 local = atNodeOrigin ? Vector3{0, 0, 0} : toVector3(camera.mPosition);
  Vector3 eye = transformPoint(local, world);
  // Its ASE and LWS readers keep the default look direction, +z, for camera
  // nodes that the file's program oriented to look down -z.
  bool looksDownMinusZ = import.format == SourceFormat::Ase || import.format == SourceFormat::LightWaveScene;
  Vector3 look = looksDownMinusZ ? Vector3{0, 0, -1} : toVector3(camera.mLookAt);
  Vector3 direction = normalise(transformNormal(look, world));
  Vector3 up = normalise(transformNormal(toVector3(camera.mUp), world));
  if (threeDs) aimThreeDsCamera(import, *threeDs, node, tick, eye, direction, up);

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
    key.fieldOfView = verticalFieldOfView(import.format, camera);
  }
  float distance = length(eye - framing.centre);
  // The clip distances are in the camera node's units; a scaled node (a
  // Collada file in centimetres under a 0.01 root) scales them too, or the
  // near plane cuts away the whole scene.
  float scale = length(transformNormal({0, 0, 1}, world));
  if (!(scale > 0) || !std::isfinite(scale)) scale = 1;
  key.nearClip = camera.mClipPlaneNear * scale;
  key.farClip = camera.mClipPlaneFar * scale;
  if (lens) {
    float degrees = lens->verticalDegrees(camera.mAspect > 0 ? camera.mAspect : assumedAspect);
    if (degrees > 0 && std::isfinite(degrees)) key.perspective = 1, key.fieldOfView = std::clamp(degrees, 1.0f, 170.0f);
    if (lens->znear) key.nearClip = *lens->znear * scale;
    if (lens->zfar) key.farClip = *lens->zfar * scale;
  }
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

// Share of a point light's attenuation that is held constant: a surface
// right at the light gets at most 1 / share of the light at the reference
// distance instead of an unbounded hot spot that clamps to white.
constexpr float constantShare = 0.25f;

struct ConvertedLight {
  std::unique_ptr<Light> light;
  float irradiance = 0;  // the brightest channel on a surface facing it, at the reference distance
  Vector3 towards{0, 0, 0};  // from the scene's centre towards the light at tick 0; zero: all round
};

// Lights arrive in the units of their file: glTF's in candela (point and
// spot, with the inverse square law) and lux (directional), FBX's and
// others' in arbitrary intensities, often far above fixed-function's 0..1.
// Each light keeps its own distance law, rescaled so that it is 1 at the
// reference distance (from the light to the scene's centre, at least half
// the scene's radius) and its colour carries what it gives there; the
// caller then scales all lights by one exposure, which keeps their ratios.
ConvertedLight convertLight(Import& import, const aiLight& source, const Framing& framing, float ambient[3]) {
  if (source.mType == aiLightSource_AMBIENT) {
    const aiColor3D& c = source.mColorAmbient.IsBlack() ? source.mColorDiffuse : source.mColorAmbient;
    ambient[0] += c.r, ambient[1] += c.g, ambient[2] += c.b;
    return {};
  }
  if (source.mType == aiLightSource_UNDEFINED) {
    import.warn("light \"" + std::string(source.mName.C_Str()) + "\" has no type; left out");
    return {};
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
  if (directional || !(constant >= 0 && linear >= 0 && quadratic >= 0) || constant + linear + quadratic <= 0 ||
      !std::isfinite(constant + linear + quadratic))
    constant = 1, linear = 0, quadratic = 0;
  float atReference = 1;  // the law's divisor at the reference distance
  if (linear > 0 || quadratic > 0) {
    const float* p = light->position.keys[0].value;
    float reference = std::max(length(Vector3{p[0], p[1], p[2]} - framing.centre), framing.radius * 0.5f);
    atReference = constant + linear * reference + quadratic * reference * reference;
    float shaped = 1 - constantShare;
    constant = constantShare + shaped * constant / atReference;
    linear = shaped * linear / atReference;
    quadratic = shaped * quadratic / atReference;
  }
  setScalar(light->constantAttenuation, constant);
  setScalar(light->linearAttenuation, linear);
  setScalar(light->quadraticAttenuation, quadratic);
  float cutoff = spot ? std::clamp(source.mAngleOuterCone * degreesPerRadian, 0.0f, 90.0f) : 180.0f;
  setScalar(light->spotCutoff, cutoff);
  setScalar(light->spotExponent, spot ? spotExponent(source.mAngleInnerCone, source.mAngleOuterCone) : 0.0f);
  aiColor3D d = source.mColorDiffuse * (1 / atReference);
  aiColor3D s = source.mColorSpecular * (1 / atReference);
  setColour(light->diffuse, d.r, d.g, d.b, 1);
  setColour(light->specular, s.r, s.g, s.b, 1);
  float irradiance = std::max({d.r, d.g, d.b});
  const float* p = light->position.keys[0].value;
  Vector3 towards = directional ? Vector3{p[0], p[1], p[2]} : Vector3{p[0], p[1], p[2]} - framing.centre;
  towards = length(towards) > 0 ? normalise(towards) : Vector3{0, 0, 0};
  return {std::move(light), std::isfinite(irradiance) ? irradiance : 0, towards};
}

// The light a surface facing `normal` at the scene's centre receives from
// all of them together.
float received(const std::vector<ConvertedLight>& lights, Vector3 normal) {
  float sum = 0;
  for (const ConvertedLight& light : lights) {
    bool allRound = length(light.towards) == 0;  // a lamp at the very centre
    sum += light.irradiance * (allRound ? 1.0f : std::max(0.0f, dot(normal, light.towards)));
  }
  return sum;
}

// The surface facing the lights that reach it from its side best: the sum
// of their directions, weighted by their strength. Turning a surface so
// never lowers what it receives, so a few turns climb to the brightest.
Vector3 turnedTowardsItsLights(const std::vector<ConvertedLight>& lights, Vector3 normal) {
  for (int turn = 0; turn < 8; ++turn) {
    Vector3 sum{0, 0, 0};
    for (const ConvertedLight& light : lights)
      if (dot(normal, light.towards) > 0) sum = sum + light.towards * light.irradiance;
    if (!(length(sum) > 0)) break;
    normal = normalise(sum);
  }
  return normal;
}

// One exposure for all the scene's lights, keeping their ratios: the
// surface that receives the most light gets about 1.0. What counts is what
// one surface receives, not the lights' sum: suns all round a figure each
// light a side of it, and a figure lit so is no brighter on any side than
// under one sun. The climb starts from every light's direction and from an
// even spread of others, so light from several that meets is found.
void expose(std::vector<ConvertedLight>& lights) {
  std::vector<Vector3> normals;
  for (const ConvertedLight& light : lights) normals.push_back(light.towards);
  constexpr int spread = 64;
  const float golden = 2.39996323f;  // radians between neighbours on a Fibonacci sphere
  for (int i = 0; i < spread; ++i) {
    float y = 1 - 2 * (i + 0.5f) / spread, ring = std::sqrt(1 - y * y);
    normals.push_back({std::cos(golden * i) * ring, y, std::sin(golden * i) * ring});
  }
  float brightest = 0;
  for (Vector3 normal : normals)
    brightest = std::max({brightest, received(lights, normal), received(lights, turnedTowardsItsLights(lights, normal))});
  if (!(brightest > 0) || !std::isfinite(brightest)) return;
  for (ConvertedLight& converted : lights)
    for (Track<ColourKey>* track : {&converted.light->diffuse, &converted.light->specular})
      for (ColourKey& key : track->keys)
        for (int c = 0; c < 3; ++c) key.value[c] /= brightest;
}

// Three-point lighting that moves with the first camera, so an orbiting
// view stays lit from the same side: a key light a little above and left
// of the eye, so a white surface facing the camera reads close to white
// (with the ambient light), and never clamps even facing the key; a dim
// fill from the right, so the key's shadowed side keeps its shape; and a
// back light from behind and above that picks out the silhouette. The key
// is on the left because the automatic camera looks from the front right,
// where a model's front turns to the left. All are
// directional, so the scene's size does not matter, and they come from
// off the line of sight, so faces turned differently get different light.
void addDefaultLights(Import& import) {
  const Array<CameraKey>& views = import.scene.cameras[import.defaultCamera]->keys.keys;
  struct Default {
    float back, up, right;  // towards the light, in the view's axes
    float diffuse, specular;
  } defaults[] = {{1.0f, 0.35f, -0.3f, 0.7f, 0.4f}, {1.0f, -0.1f, 1.0f, 0.18f, 0.0f}, {-1.0f, 0.8f, 0.0f, 0.3f, 0.0f}};
  for (const Default& d : defaults) {
    auto light = std::make_unique<Light>();
    light->type = 0;
    light->position.keys.resize(views.size());
    light->spotDirection.keys.resize(views.size());
    for (size_t k = 0; k < views.size(); ++k) {
      Vector3 direction = normalise(toVector(views[k].direction));
      Vector3 up = normalise(toVector(views[k].up));
      Vector3 right = normalise(cross(direction, up));
      Vector3 towards = normalise(direction * -d.back + up * d.up + right * d.right);
      store(light->position.keys[k].value, towards);
      light->position.keys[k].value[3] = 0;
      store(light->spotDirection.keys[k].value, towards * -1.0f);
    }
    dropRepeats(light->position.keys);
    dropRepeats(light->spotDirection.keys);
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

// Assimp documents mHorizontalFOV as half the horizontal angle, but its
// Collada, 3DS, FBX and Blender readers store the whole angle, and its glTF
// reader stores yfov times the aspect ratio.
float verticalFieldOfView(SourceFormat format, const aiCamera& camera) {
  float aspect = camera.mAspect > 0 ? camera.mAspect : assumedAspect;
  float radians;
  switch (format) {
    case SourceFormat::Gltf:
      radians = camera.mHorizontalFOV / (camera.mAspect > 0 ? camera.mAspect : 1.0f);
      break;
    case SourceFormat::Collada:
    case SourceFormat::ThreeDs:
    case SourceFormat::Fbx:
    case SourceFormat::Blender:
      radians = 2 * std::atan(std::tan(camera.mHorizontalFOV / 2) / aspect);
      break;
    default:
      radians = 2 * std::atan(std::tan(camera.mHorizontalFOV) / aspect);
      break;
  }
  float degrees = radians * degreesPerRadian;
  return std::isfinite(degrees) ? std::clamp(degrees, 1.0f, 170.0f) : 45.0f;
}

void importCamerasLights(Import& import, const PackOptions& options) {
  const aiScene* source = import.source;
  Framing framing = timelineFraming(import);
  bool logo = options.mode == 2;

  if (logo) {
    // The logo mode rewrites camera 0's first key every frame and needs it
    // to be the only one, looking across the vertical axis.
    import.scene.cameras.push_back(logoCamera(framing));
    if (source->mNumCameras)
      import.warn("the logo mode moves a camera of its own; the scene's " + std::to_string(source->mNumCameras) +
                  " cameras are left out");
  } else {
    std::map<std::string, ThreeDsCamera> threeDsCameras;
    if (import.format == SourceFormat::ThreeDs && source->mNumCameras) threeDsCameras = readThreeDsCameras(import.path);
    std::map<std::string, ColladaLens> lenses;
    if (import.format == SourceFormat::Collada && source->mNumCameras) lenses = readColladaLenses(import.path);
    for (unsigned c = 0; c < source->mNumCameras; ++c) {
      const aiCamera& sourceCamera = *source->mCameras[c];
      auto camera = std::make_unique<Camera>();
      camera->name = sourceCamera.mName.C_Str();
      int32_t node = nodeNamed(import, sourceCamera.mName, "camera");
      auto threeDs = threeDsCameras.find(camera->name);
      const ThreeDsCamera* aim = threeDs == threeDsCameras.end() ? nullptr : &threeDs->second;
      if (import.format == SourceFormat::ThreeDs && !aim)
        import.warn("camera \"" + camera->name + "\": the file keeps no target for it; it looks along its node");
      // A moving target or roll turns the camera even when its node stands still.
      bool turns = aim && (aim->targetKeys.size() > 1 || aim->rollKeys.size() > 1);
      uint32_t ticks = turns ? import.frames : ticksFor(import, node);
      camera->keys.keys.resize(ticks);
      auto lens = lenses.find(camera->name);
      const ColladaLens* lensOf = lens == lenses.end() ? nullptr : &lens->second;
      for (uint32_t tick = 0; tick < ticks; ++tick)
        camera->keys.keys[tick] = cameraKeyAt(import, sourceCamera, node, tick, framing, aim, lensOf);
      dropRepeats(camera->keys.keys);
      if (!looksAt(camera->keys.keys[0], framing))
        import.warn("camera \"" + camera->name + "\" does not look at the scene in its first frame");
      import.scene.cameras.push_back(std::move(camera));
    }
    chooseCamera(import, framing, options);
  }

  float ambient[3] = {0, 0, 0};
  std::vector<ConvertedLight> lights;
  for (unsigned l = 0; l < source->mNumLights; ++l)
    if (ConvertedLight converted = convertLight(import, *source->mLights[l], framing, ambient); converted.light)
      lights.push_back(std::move(converted));
  expose(lights);
  for (ConvertedLight& converted : lights) import.scene.lights.push_back(std::move(converted.light));
  if (import.scene.lights.empty()) addDefaultLights(import);

  std::array<float, 3> base = options.ambient.value_or(std::array<float, 3>{0.2f, 0.2f, 0.2f});
  setColour(import.scene.ambient, base[0] + ambient[0], base[1] + ambient[1], base[2] + ambient[2], 1);
  std::array<float, 3> background = options.background.value_or(std::array<float, 3>{0, 0, 0});
  setColour(import.scene.background, background[0], background[1], background[2], 1);
  import.scene.aspectRatio = assumedAspect;
}
