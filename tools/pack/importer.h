// The packer: a scene that Assimp reads becomes a package Scene in memory.
// Data types first, then one function per stage, in the order pack runs them:
// open the source, build the node tree with its baked animation, convert the
// materials and their pictures, build the geometry and skins, then cameras
// and lights, which need the geometry's bounds when the scene has none.
#pragma once

#include "render/math.h"
#include "scene/scene.h"
#include "tools/commands.h"
#include "tools/pack/package_writer.h"
#include "tools/pack/scene_files.h"
#include "tools/pack/stage_progress.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

// A scene that cannot be packed at all; the message names the file and cause.
struct ImportError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What pack was asked for. Zero or empty means the default.
struct PackOptions {
  bool demo = false;  // the built-in demo in place of a scene file (tessaloom-pack demo)
  std::string scenePath;
  std::string outputPath;
  std::string playerPath;  // empty: found by findPlayer
  bool windows = false;  // a Windows saver (.scr) from the Windows player
  std::string xscreensaverDir;  // empty: write no desktop integration
  uint32_t mode = 1;  // PresentationMode: 0 dynamics, 1 scene, 2 logo
  uint32_t fps = 30;
  uint32_t frames = 0;  // 0: the animation's length
  uint32_t playback = 1;  // 0 ping-pong, 1 loop, 2 first frame
  std::string animation;  // empty or "all": every animation; else a name or an index
  bool list = false;  // list the scene's animations instead of packing
  std::string name;  // empty: the scene file's name without extension
  bool log = false;
  std::string camera;  // empty: the file's first camera if its view is good; auto, a name or an index
  DynamicsModeData dynamics;
  LogoModeData logo;
  std::optional<std::array<float, 3>> background;
  std::optional<std::array<float, 3>> ambient;
  bool packageOnly = false;
  bool quiet = false;  // no progress lines
  bool verbose = false;  // details too: a line per material
  bool still = false;  // the automatic camera stays where it starts
  float exposure = 0;  // 0: chosen from the view; else the factor the lights are drawn with
  // The automatic camera's orbit: where it starts (degrees about the
  // vertical, 0 looking from +z, 90 from +x; unset: the side chosen from
  // the model), its height above the horizon in degrees, and its distance
  // as a multiple of the one that frames the subject.
  std::optional<float> orbitStart;
  float orbitHeight = 30;
  float orbitDistance = 1;
  std::string up;  // the scene's up axis as Assimp reads it: x, y, z, -x, -y or -z; empty: decided
  std::vector<std::string> allowOutside;  // trees beside the scene's folder that it may read
};

enum class SourceFormat { Gltf, Collada, Fbx, ThreeDs, Ase, LightWaveScene, Blender, B3d, QuakeModel, Off, Other };

// What the materials stage learned about one source material that the
// geometry stage needs to build matching vertices.
struct MaterialInfo {
  uint32_t material = 0;  // index into the package's materials
  bool textured = false;  // has a base map: the player ignores its diffuse colour
  // What the vertex colours are multiplied by when a node draws them: the
  // diffuse colour of an untextured material, the tint of a textured one.
  float vertexFactor[4] = {1, 1, 1, 1};
  // A textured material whose tint rides on the vertex colours rather than
  // in a tinted copy of its picture: its meshes draw vertex colours.
  bool tinted = false;
  // Assimp's stand-in for a file without materials: vertex colours are
  // drawn as they are, not darkened by the stand-in's grey.
  bool placeholder = false;
  uint32_t uvChannel = 0;  // the source texture-coordinate set the base map uses
  bool unlit = false;
};

// A stretch of the timeline in which the animations listed play together,
// each from firstTick on.
struct TimelineSegment {
  uint32_t firstTick = 0;
  uint32_t ticks = 1;
  std::vector<const aiAnimation*> animations;
};

// The stages of an import in the order they run, each with a progress bar's
// share of the whole (see import_source.cpp).
enum class ImportStage { Reading, Baking, Materials, Geometry, CamerasLights };
const char* stageName(ImportStage stage);  // "reading", "baking animation", ...
// How far an import has come, for a window's progress bar: the stage it is
// in and the share of the whole import done, from 0 to 1. Called on the
// importing thread, at each stage's start and whenever the share has grown
// by a hundredth, never lower than before, and with 1 at the end.
using ImportProgress = std::function<void(const char* stage, float done)>;

// The import in progress: the source scene, the side tables that map it to
// package indices, and the package scene being built.
struct Import {
  std::string path;
  std::string directory;  // where relative texture paths start
  SceneFiles files;  // what the scene may read
  SourceFormat format = SourceFormat::Other;
  Assimp::Importer importer;  // owns source
  const aiScene* source = nullptr;

  // Timeline: tick i shows the source at i / fps seconds.
  uint32_t fps = 30;
  uint32_t frames = 1;
  const aiAnimation* animation = nullptr;  // the first animation on the timeline
  std::vector<TimelineSegment> timeline;  // in tick order; empty when nothing moves
  std::vector<const aiAnimation*> firstPoseOnly;  // sets of poses, held at their first
  uint32_t defaultCamera = 0;  // the camera the saver opens on
  aiMatrix4x4 axisConversion;  // applied above the source's root node
  std::string up = "y";  // the source's axis that axisConversion turns up

  // Node i of the package came from sourceNodes[i] (null for helper nodes the
  // packer added). localMatrices[i] holds the node's local matrix per tick,
  // or one matrix when it never changes.
  std::vector<const aiNode*> sourceNodes;
  std::unordered_map<const aiNode*, uint32_t> nodeIndex;
  std::vector<std::vector<Matrix>> localMatrices;

  std::vector<MaterialInfo> materials;  // per source material
  std::vector<bool> vertexColours;  // per source mesh: its first colour set is drawn
  uint32_t pictureCopies = 0;  // pictures stored more than once, baked differently
  uint32_t lightTriangles = 0;  // triangles added so that pools of light show
  Scene scene;
  std::vector<std::vector<uint8_t>> pngs;  // per package texture
  std::vector<std::string> warnings;
  std::vector<std::string> hints;  // what the user could do for a better saver
  bool quiet = false;
  bool verbose = false;
  ImportProgress onProgress;  // told how far the import has come, when set
  float progressTold = 0;  // what onProgress was told last
  int stageTold = -1;

  void warn(const std::string& message);
  void progress(const std::string& message) const;
  void hint(const std::string& message);
  // A progress line that only --verbose shows.
  void detail(const std::string& message) const;
};

// A stage's progress as pack shows it on standard error, which also tells
// import.onProgress its share of the whole import.
StageProgress startStage(Import& import, ImportStage stage);

// Stage 1: reads the scene file with Assimp (triangulated, normals generated
// where missing). Throws ImportError naming the file and Assimp's reason.
void openSource(Import& import, const std::string& path, bool quiet);

// Faults of Assimp 5.2's readers and of real files, mended right after the
// read (see source_faults.cpp). Keys of a B3D animation that run past its
// duration, which Assimp's own validation then refuses, are kept by
// lengthening the animation.
void extendDurationsToLastKey(aiScene* scene);
// Vertices at one position whose other attributes differ by no more than
// rounding, with equal bone weights, become one, in the mesh's own arrays
// (see join_vertices.cpp), as Assimp's JoinIdenticalVertices makes them;
// vertices no face uses are dropped.
void joinIdenticalVertices(aiScene* scene);
// A mesh whose stored normals mostly face away from its triangles' winding
// gets normals rebuilt from its faces (warned); normals that disagree with
// their smooth neighbours but not with their faces are hard edges and stay.
void rebuildInvertedNormals(Import& import, aiScene* scene);
// Warns when the file holds animation that Assimp does not read (the vertex
// frames of Quake models, the armature actions of a Blender file).
void warnUnreadAnimation(Import& import);

// Which axis of the scene as Assimp hands it over points up: --up, what the
// format or file says, else a guess from the geometry (see up_axis.cpp).
// uncertain: no confident guess could be made and today's axis is kept.
struct UpDecision {
  std::string axis;  // as --up takes it: y, z, x, -y, -z or -x
  std::string reason;
  bool uncertain = false;
};
UpDecision decideUpAxis(const Import& import, const PackOptions& options);
// What turns that axis up: onto +y, the way Assimp's scenes stand, and for
// the logo mode on to +z, the axis that mode turns about.
aiMatrix4x4 axisConversion(const std::string& axis, const PackOptions& options);
// "+z" for "z", "-x" for "-x".
const char* upAxisName(const std::string& option);
// The turn that stands the scene on its up axis (as --up takes it): that
// axis becomes +y, the way Assimp's scenes stand. The scene mode's whole
// conversion; the logo mode's goes on from there.
aiMatrix4x4 upAxisConversion(const std::string& axis);

// Stage 2: one package node per source node, in depth-first order, each with
// its local transform baked at options.fps into one key per tick (a constant
// one as a single key). Sets fps and frames.
void importNodes(Import& import, const PackOptions& options);

// The scene's animations, one line each with its index, name, length and
// the number of nodes it moves, for pack --list and for a wrong --animation.
std::string describeAnimations(const aiScene* source);

// How the chosen animations share the timeline (see animation_rule.cpp):
// automatic puts neighbours that move different nodes together and those
// that move the same nodes one after another; --animation together or
// sequence forces one way.
enum class TimelineRule { Automatic, Together, Sequence };
TimelineRule timelineRule(const std::string& wanted);
// The stretches of the timeline; the animations in firstPoseOnly last a tick.
std::vector<TimelineSegment> planTimeline(const std::vector<const aiAnimation*>& animations, uint32_t fps,
                                          TimelineRule rule, const std::vector<const aiAnimation*>& firstPoseOnly);
// The line pack --list adds to say which rule it would apply; empty for
// fewer than two animations.
std::string describeTimelineRule(const aiScene* source);
// A handful of poses, one key on each whole tick, that do not follow on
// from one another: a set of poses, not a motion.
bool isPoseSet(const aiAnimation* animation);
// Blends a node's baked local matrices over a few ticks after each change
// of stretch (and from the end into the start when the timeline loops).
void blendClipChanges(const Import& import, std::vector<Matrix>& local, bool loops);

// Bit flags, per node channel of the source's animations, for the parts of
// the channel whose keys hold until the next key instead of blending
// towards it. Assimp reads glTF's STEP keys but drops the mode, so it is
// read again from the file's JSON. Empty for other formats.
enum StepParts : uint8_t { stepPosition = 1, stepRotation = 2, stepScaling = 4 };
std::unordered_map<const aiNodeAnim*, uint8_t> steppedChannels(Import& import);

// Stage 3: one package material per source material; base-colour and
// reflection pictures decoded and stored as RGBA textures.
void importMaterials(Import& import);

// Whether a mesh's first colour set holds colours: some readers fill a set
// the file never held with -1.
bool usableColours(const aiMesh* mesh);

// Stage 4: one model per node with meshes; one sub-mesh per material, split
// at 65,536 vertices; skin weights and bone offsets for skinned meshes.
void importGeometry(Import& import);

// The lines and points of the source's meshes, which are not drawn but
// counted, and named in one warning (see loose_elements.cpp).
struct LooseElements {
  size_t lines = 0, points = 0, meshes = 0;
};
void count(LooseElements& loose, const aiMesh* mesh);
void warnLooseElements(Import& import, const LooseElements& loose);

// Stage 5: the source's cameras and lights as world-space tracks, a camera
// framing the scene when it has none (or the logo mode's own), default lights
// when it has none, the background and ambient colours.
void importCamerasLights(Import& import, const PackOptions& options);

// Splits the faces under the pools of point and spot lights until the
// player's per-vertex lighting shows the pools, up to a cap (warned when
// reached); counts the triangles added in lightTriangles.
void subdivideForLights(Import& import);

// One factor for the file's lights (those from firstFileLight on), chosen
// so that a white surface facing the camera reads well lit and the brightest
// part of the view reaches white without clipping much of it, or the user's
// --exposure (which scales the default rig too). Warns when the file lights
// its scene too dimly to see and says how far it was raised. ambient is
// the scene's whole ambient colour, fileAmbient the file's share of it.
void exposeLights(Import& import, size_t firstFileLight, bool defaultLights, const float fileAmbient[3],
                  const float ambient[3], const PackOptions& options);

// A source camera's vertical field of view in degrees, read as the format's
// Assimp reader fills mHorizontalFOV.
float verticalFieldOfView(SourceFormat format, const aiCamera& camera);

// The whole import, stages 1 to 5 (or the demo built, for options.demo).
void importScene(Import& import, const PackOptions& options);

// pack's command line; throws UsageError for a mistake.
PackOptions parsePackOptions(const Arguments& args);
// An option pack reads that a command sharing its options does not take
// (option null: a positional argument), refused with the reason given.
struct RefusedOption {
  const char* option;
  const char* reason;
};
// pack's options as they stand on the command line, none required: what
// parsePackOptions and the demo's own reading share. The --windows,
// --package-only and --xscreensaver rules are checkOutputOptions'.
PackOptions readPackOptions(const Arguments& args, const std::vector<RefusedOption>& refused = {});
// Throws UsageError for outputs that exclude each other; on Windows makes a
// saver a Windows one unless a bare package is asked for.
void checkOutputOptions(PackOptions& options);
// Imports options.scenePath into import and writes the saver (or the bare
// package) and the desktop files asked for. Throws ImportError or
// std::runtime_error naming the file and the cause.
void packScene(const PackOptions& options, Import& import);
// The inflated payload of an imported (and validated) scene with the saver
// record and mode data the options ask for: what packScene compresses, and
// what a preview loads without writing a file.
std::vector<uint8_t> packagePayload(const PackOptions& options, const Import& import);

// --- Helpers the stages share -------------------------------------------

// Key spans: key i of a baked track covers [i, i] and the last key reaches to
// the end of time, so a single key holds for every tick.
inline constexpr uint32_t endOfTime = 0xFFFFFFFF;
template <class Key>
void setSpans(Array<Key>& keys) {
  for (size_t i = 0; i < keys.size(); ++i) {
    keys[i].startTime = uint32_t(i);
    keys[i].endTime = i + 1 == keys.size() ? endOfTime : uint32_t(i);
  }
}

// Assimp's column-vector matrix as the package's row-vector one.
Matrix toRowMatrix(const aiMatrix4x4& m);
// The node's world matrix at tick (its local matrices up to the root).
Matrix worldMatrixAt(const Import& import, uint32_t node, uint32_t tick);
// True when the node or one of its ancestors moves over the timeline.
bool isAnimated(const Import& import, uint32_t node);
// Bounds of every drawn vertex in world space at tick 0.
Bounds sceneBounds(const Import& import);

// A drawn triangle at tick 0 in world space, front counter-clockwise as
// the player culls it, and whether its material shows both sides. stride:
// how many of its sub-mesh's triangles it stands for.
struct DrawnTriangle {
  Vector3 corners[3];
  bool twoSided = false;
  size_t stride = 1;
};
using DrawnTriangleVisitor = std::function<void(const DrawnTriangle&)>;
// Visits every drawn triangle, or about mostPerSubMesh of each sub-mesh
// spread evenly over it (0: all).
void forEachDrawnTriangle(const Import& import, size_t mostPerSubMesh, const DrawnTriangleVisitor& visit);

// The bounding sphere of everything the timeline shows: every drawn node's
// box at every tick. A unit sphere at the origin when nothing is drawn.
struct Framing {
  Vector3 centre{0, 0, 0};
  float radius = 1;
  Bounds box;  // empty when nothing is drawn
};
// include, when not empty, names the nodes that count (per package node).
Framing timelineFraming(const Import& import, const std::vector<bool>& include = {});
// The camera of a scene that has none (see automatic_camera.cpp). May give
// a scene that does not move a timeline to orbit in (import.frames).
std::unique_ptr<Camera> automaticCamera(Import& import, const Framing& framing, const PackOptions& options);
// The logo mode's camera, looking across the vertical axis it turns about.
std::unique_ptr<Camera> logoCamera(const Framing& framing);

// Where a 3DS camera looks, read from the file itself (Assimp loses it), in
// the file's coordinates; frames are the keyframer's, which are Assimp's
// animation ticks for a 3DS file.
template <class Value>
struct ThreeDsKey {
  double frame;
  Value value;
};
struct ThreeDsCamera {
  Vector3 target{0, 0, 0};  // the editor's record, used without a target track
  float bank = 0;  // degrees, used without a roll track
  std::vector<ThreeDsKey<std::array<float, 3>>> targetKeys;
  std::vector<ThreeDsKey<float>> rollKeys;  // degrees

  Vector3 targetAt(double frame) const;
  float rollAt(double frame) const;
};
// The cameras of a 3DS file by name; empty when it holds none or cannot be read.
std::map<std::string, ThreeDsCamera> readThreeDsCameras(const std::string& path);

// A Collada camera's lens as the file gives it (degrees, file units);
// unset values the file leaves out.
struct ColladaLens {
  std::optional<float> yfov, xfov, aspect, znear, zfar;
  // The vertical field of view; 0 when the file gives neither angle.
  float verticalDegrees(float fallbackAspect) const;
};
// By the name of the node that places each camera, as Assimp names it.
std::map<std::string, ColladaLens> readColladaLenses(const std::string& path);

// What is wrong with a file camera's view at tick 0, in words for a
// warning ("sits inside the geometry"); empty when nothing is.
std::string cameraFault(const Import& import, const CameraKey& key, const Framing& framing);
// The camera the saver opens on (import.defaultCamera): the one --camera
// names, else the file's first unless its view is poor (warned), else the
// automatic one, added after the file's cameras so their numbers stay.
void chooseCamera(Import& import, const Framing& framing, const PackOptions& options);

// A decoded picture, always 8-bit RGBA, top row first.
struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> pixels;
};
// PNG, JPEG, TGA, BMP, GIF, PSD, HDR or SGI bytes; false with reason set for
// anything else or a damaged file.
bool decodeImage(const uint8_t* data, size_t size, RgbaImage& image, std::string& reason);

// The files of the xscreensaver integration for a packed saver, named after
// the saver's file (xscreensaver finds a saver's options by its program
// name): DIR/<program>.xml and DIR/screensavers/<program>.desktop. label is
// the name shown to the user. Throws std::runtime_error naming the file.
void writeXscreensaverFiles(const std::string& directory, const std::string& label, const std::string& saverPath);
