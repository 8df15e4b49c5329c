// A file's own camera, judged: a Collada lens read from the file where
// Assimp loses it, a poor view replaced by the automatic one unless
// --camera names it, and the probe frame's close-up verdict.
#include "tests/support/gltf_scene.h"
#include "tools/pack/importer.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

namespace fs = std::filesystem;

// A Collada scene: a triangle at the origin and two cameras at z = 5
// looking down -z, one with yfov, one with xfov and an aspect ratio only.
std::string colladaWithCameras() {
  // The literal opens straight at the XML declaration, since nothing, not even a line break, may
  // come before it in an XML document. Both camera nodes stand at the same place, so the two views
  // differ by their lens alone.
  std::string text = R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_cameras>
    <camera id="lens-a" name="lens-a"><optics><technique_common><perspective>
      <yfov sid="yfov">60</yfov><aspect_ratio>1.5</aspect_ratio><znear sid="znear">0.5</znear><zfar>200</zfar>
    </perspective></technique_common></optics></camera>
    <camera id="lens-b"><optics><technique_common><perspective>
      <xfov>90</xfov><aspect_ratio>2</aspect_ratio><znear>0.25</znear><zfar>80</zfar>
    </perspective></technique_common></optics></camera>
  </library_cameras>
  <library_geometries>
    <geometry id="tri"><mesh>
      <source id="tri-p"><float_array id="tri-a" count="9">-1 -1 0 1 -1 0 0 1 0</float_array>
        <technique_common><accessor source="#tri-a" count="3" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common></source>
      <vertices id="tri-v"><input semantic="POSITION" source="#tri-p"/></vertices>
      <triangles count="1"><input semantic="VERTEX" source="#tri-v" offset="0"/><p>0 1 2</p></triangles>
    </mesh></geometry>
  </library_geometries>
  <library_visual_scenes>
    <visual_scene id="scene">
      <node id="shape" name="shape"><instance_geometry url="#tri"/></node>
      <node id="first" name="First"><translate>0 0 5</translate><instance_camera url="#lens-a"/></node>
      <node id="second" name="Second"><translate>0 0 5</translate><instance_camera url="#lens-b"/></node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";
  fs::path path = scratch() / "lenses.dae";
  writeText(path, text);
  return path.string();
}

TEST(PackFileCamera, ColladaLensIsReadFromTheFile) {
  auto import = importFile(colladaWithCameras());
  ASSERT_EQ(import->scene.cameras.size(), 2u);
  EXPECT_EQ(import->defaultCamera, 0u) << "both views are good";
  // Keyed by name, so the checks below don't depend on the order of the cameras. The names
  // expected are the ids of the Collada nodes, "first" and "second", not their name attributes
  // "First" and "Second".
  std::map<std::string, const CameraKey*> keys;
  for (const auto& camera : import->scene.cameras) keys[camera->name] = &camera->keys.keys[0];
  // Must stop the test here: operator[] on a missing key would insert a null pointer, and the
  // lines below dereference it.
  ASSERT_TRUE(keys.count("first") && keys.count("second"));
  // The packed field of view is the vertical one in degrees, so yfov comes through as written and
  // the aspect ratio of 1.5 plays no part.
  EXPECT_NEAR(keys["first"]->fieldOfView, 60, 1e-3f);
  EXPECT_FLOAT_EQ(keys["first"]->nearClip, 0.5f);
  EXPECT_FLOAT_EQ(keys["first"]->farClip, 200);
  // 90 degrees across at 2:1 is 2 atan(1 / 2) up and down.
  EXPECT_NEAR(keys["second"]->fieldOfView, 2 * std::atan(0.5f) * 57.29578f, 1e-3f);
  EXPECT_FLOAT_EQ(keys["second"]->nearClip, 0.25f);
  EXPECT_FLOAT_EQ(keys["second"]->farClip, 80);
}

// A glTF scene: a closed unit cube at the origin, a large quad behind it
// at z = -10, and one camera node as given.
std::string sceneWithCamera(const std::string& name, const std::string& cameraNode, float yfov = 0.8f) {
  GltfBuffers buffers;
  std::vector<float> cube;
  // Corners as 0 or 1 on each axis, listed counter-clockwise as seen from outside, so that all six
  // faces point outwards. Keep that winding when changing a face.
  static const int faces[6][4][3] = {{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}},
                                     {{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}, {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}},
                                     {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}};
  // Each face becomes the triangles 0 1 2 and 0 2 3, which makes 36 corners in all. Taking off 0.5
  // centres the cube: corner (0, 0, 1) becomes (-0.5, -0.5, 0.5).
  for (const auto& face : faces)
    for (int corner : {0, 1, 2, 0, 2, 3})
      for (int axis = 0; axis < 3; ++axis) cube.push_back(float(face[corner][axis]) - 0.5f);
  std::vector<float> wall = {-6, -6, -10, 6, -6, -10, 6, 6, -10, -6, -6, -10, 6, 6, -10, -6, 6, -10};
  std::string meshes = triangleMesh(buffers, cube) + "," + triangleMesh(buffers, wall);
  std::ostringstream body;
  // The camera node is the third root node, so its translation is its place in the world; it must
  // refer to camera 0, the only one. glTF gives yfov in radians: the default 0.8 is about 46
  // degrees. The near plane at 0.01 still lets a camera 0.02 from the wall see it.
  body << "\"scenes\":[{\"nodes\":[0,1,2]}],\"nodes\":[{\"mesh\":0},{\"mesh\":1}," << cameraNode << "],"
       << "\"cameras\":[{\"type\":\"perspective\",\"perspective\":{\"yfov\":" << yfov << ",\"znear\":0.01,\"zfar\":100}}],"
       << "\"meshes\":[" << meshes << "]";
  fs::path path = scratch() / name;
  writeText(path, gltf(body.str(), buffers));
  return path.string();
}

// Every scene of the table is written before the first import, so each case needs a file name of
// its own. The numbers behind the faults: (0.1, 0, 0.1) lies within the cube's half side of 0.5,
// 0.014 radians is 0.8 degrees, z = -9.98 is 0.02 from the wall, the rotation is a half turn about
// y that puts both meshes behind the camera, and from 2000 away the 12-wide wall spans about a
// third of a degree.
TEST(PackFileCamera, APoorViewIsReplacedByTheAutomaticOneUnlessNamed) {
  struct Case {
    const char* what;
    std::string path;
    const char* fault;  // null: the view is good
  } cases[] = {
      {"a good view", sceneWithCamera("good.gltf", "{\"name\":\"Eye\",\"translation\":[0,0,6],\"camera\":0}"), nullptr},
      {"inside the cube", sceneWithCamera("inside.gltf", "{\"name\":\"Eye\",\"translation\":[0.1,0,0.1],\"camera\":0}"),
       "sits inside the geometry"},
      {"a pinhole lens", sceneWithCamera("pinhole.gltf", "{\"name\":\"Eye\",\"translation\":[0,0,6],\"camera\":0}", 0.014f),
       "degrees is implausible"},
      {"one surface close up",
       sceneWithCamera("close.gltf", "{\"name\":\"Eye\",\"translation\":[3,3,-9.98],\"camera\":0}"),
       "shows one surface close up"},
      {"looking away", sceneWithCamera("away.gltf", "{\"name\":\"Eye\",\"translation\":[0,0,6],\"rotation\":[0,1,0,0],\"camera\":0}"),
       "of the scene's surface"},
      {"a speck", sceneWithCamera("speck.gltf", "{\"name\":\"Eye\",\"translation\":[0,0,2000],\"camera\":0}"),
       "a speck far away"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto chosen = importFile(c.path);
    // A good view gets no automatic camera beside it, hence one camera and no warning. The checks
    // after this block need a fault text, so the case ends here.
    if (!c.fault) {
      EXPECT_EQ(chosen->scene.cameras.size(), 1u);
      EXPECT_EQ(chosen->defaultCamera, 0u);
      EXPECT_TRUE(chosen->warnings.empty());
      continue;
    }
    EXPECT_TRUE(warned(*chosen, c.fault)) << (chosen->warnings.empty() ? "" : chosen->warnings[0]);
    EXPECT_TRUE(warned(*chosen, "opens on the automatic view instead"));
    // The automatic camera is added after the file's own, so number 0 still means "Eye" and the
    // default moves to 1.
    ASSERT_EQ(chosen->scene.cameras.size(), 2u) << "the file's camera stays, numbered as before";
    EXPECT_EQ(chosen->defaultCamera, 1u);
    EXPECT_EQ(chosen->scene.cameras[0]->name, "Eye");
    // Named, it is kept, with the warning.
    PackOptions options;
    // "Eye" is the node's name; the glTF camera itself has none.
    options.camera = "Eye";
    auto named = importFile(c.path, options);
    EXPECT_EQ(named->scene.cameras.size(), 1u);
    EXPECT_EQ(named->defaultCamera, 0u);
    EXPECT_TRUE(warned(*named, "kept, as --camera names it"));
  }
}

TEST(PackFileCamera, CameraOptionChoosesAutoANameOrANumber) {
  std::string path = sceneWithCamera("choose.gltf", "{\"name\":\"Eye\",\"translation\":[0,0,6],\"camera\":0}");
  PackOptions options;
  // This view is good and would be kept by default, so the second camera can only come from the
  // option.
  options.camera = "auto";
  auto automatic = importFile(path, options);
  ASSERT_EQ(automatic->scene.cameras.size(), 2u);
  EXPECT_EQ(automatic->defaultCamera, 1u);
  EXPECT_EQ(automatic->scene.cameras[1]->name, "Orbit");
  options.camera = "0";
  EXPECT_EQ(importFile(path, options)->defaultCamera, 0u);
  // "1" was the automatic camera's number in the import above, but the option counts only the
  // file's cameras, and this file has one. The error lists what can be chosen.
  for (const char* wrong : {"1", "Nobody"}) {
    options.camera = wrong;
    try {
      importFile(path, options);
      // Reached only when nothing was thrown. It doesn't end the test, so the other wrong value is
      // still tried.
      ADD_FAILURE() << wrong << " was taken";
    } catch (const ImportError& error) {
      EXPECT_NE(std::string(error.what()).find("0  \"Eye\""), std::string::npos) << error.what();
    }
  }
}

TEST(PackFileCamera, ProbeFrameCatchesOneSurfaceCloseUp) {
  Import import;
  PackOptions options;
  // Choosing the camera keeps its poor view; otherwise the automatic one would replace it and
  // there would be no close-up to catch.
  options.camera = "0";
  firstFrame(sceneWithCamera("probe-close.gltf", "{\"name\":\"Eye\",\"translation\":[3,3,-9.98],\"camera\":0}"), import,
             options);
  // The whole phrase matters: "shows one surface close up" alone would also match the warning that
  // the import gives for this camera.
  EXPECT_TRUE(warned(import, "the saver's first frame shows one surface close up")) << testing::PrintToString(import.warnings);
}

}  // namespace
