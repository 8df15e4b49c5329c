// The files a scene brings into its package: only those in the scene's own
// folder tree (or one the user allows), found the way the scene's authors'
// tools found them, with a word for each reference that leads nowhere.
// Every scene is a small file written here in the format whose reader the
// case goes through: ours for pictures, Assimp's for buffers and libraries.
#include "tests/support/gltf_scene.h"
#include "tools/pack/importer.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

std::string allWarnings(const Import& import) {
  std::string all;
  for (const std::string& warning : import.warnings) all += warning + "\n";
  return all;
}

void writeBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A picture of its own size, so that the test can tell which file was read.
std::vector<uint8_t> picture(uint32_t width, uint32_t height) {
  std::vector<uint8_t> pixels(size_t(width) * height * 4, 200);
  return encodePng(width, height, PixelRgba, pixels.data());
}

// folder/scene/ for the scene, and folder/secret/ beside it holding a
// picture (3 x 5) and a triangle's buffer that must not reach the package
// unless allowed; scene/link is a symlink to the secret folder.
struct Layout {
  fs::path scene, secret;
};

Layout layout(const std::string& name) {
  fs::path folder = scratch() / name;
  fs::remove_all(folder);
  Layout l{folder / "scene", folder / "secret"};
  fs::create_directories(l.scene);
  fs::create_directories(l.secret);
  writeBytes(l.secret / "pic.png", picture(3, 5));
  const float triangle[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  std::ofstream(l.secret / "key.bin", std::ios::binary).write(reinterpret_cast<const char*>(triangle), sizeof triangle);
  fs::create_directory_symlink(l.secret, l.scene / "link");
  return l;
}

// One textured triangle per format, its picture named by the reference.
// Each writes its files into the folder and returns the scene file.
fs::path gltfScene(const fs::path& folder, const std::string& reference) {
  GltfBuffers buffers;
  int p = buffers.add(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0}, 5126, "VEC3", 3);
  int t = buffers.add(std::vector<float>{0, 0, 1, 0, 0, 1}, 5126, "VEC2", 2);
  std::string body = "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[{\"attributes\":"
                     "{\"POSITION\":" + std::to_string(p) + ",\"TEXCOORD_0\":" + std::to_string(t) + "},\"material\":0}]}],"
                     "\"materials\":[{\"name\":\"m\",\"pbrMetallicRoughness\":{\"baseColorTexture\":{\"index\":0}}}],"
                     "\"textures\":[{\"source\":0}],\"images\":[{\"uri\":\"" + reference + "\"}]";
  writeText(folder / "tri.gltf", gltf(body, buffers));
  return folder / "tri.gltf";
}

const char* const objTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nusemtl m\nf 1/1 2/2 3/3\n";

fs::path objScene(const fs::path& folder, const std::string& reference) {
  writeText(folder / "tri.mtl", "newmtl m\nKd 1 1 1\nmap_Kd " + reference + "\n");
  writeText(folder / "tri.obj", std::string("mtllib tri.mtl\n") + objTriangle);
  return folder / "tri.obj";
}

fs::path colladaScene(const fs::path& folder, const std::string& reference) {
  writeText(folder / "tri.dae", R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_images><image id="pic"><init_from>)" + reference + R"(</init_from></image></library_images>
  <library_effects><effect id="m-fx"><profile_COMMON>
    <newparam sid="pic-surface"><surface type="2D"><init_from>pic</init_from></surface></newparam>
    <newparam sid="pic-sampler"><sampler2D><source>pic-surface</source></sampler2D></newparam>
    <technique sid="common"><lambert><diffuse><texture texture="pic-sampler" texcoord="UV"/></diffuse></lambert></technique>
  </profile_COMMON></effect></library_effects>
  <library_materials><material id="m" name="m"><instance_effect url="#m-fx"/></material></library_materials>
  <library_geometries><geometry id="tri"><mesh>
    <source id="tri-p"><float_array id="tri-pa" count="9">0 0 0 1 0 0 0 1 0</float_array>
      <technique_common><accessor source="#tri-pa" count="3" stride="3">
        <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
      </accessor></technique_common></source>
    <source id="tri-t"><float_array id="tri-ta" count="6">0 0 1 0 0 1</float_array>
      <technique_common><accessor source="#tri-ta" count="3" stride="2">
        <param name="S" type="float"/><param name="T" type="float"/>
      </accessor></technique_common></source>
    <vertices id="tri-v"><input semantic="POSITION" source="#tri-p"/></vertices>
    <triangles material="mat" count="1"><input semantic="VERTEX" source="#tri-v" offset="0"/>
      <input semantic="TEXCOORD" source="#tri-t" offset="0" set="0"/><p>0 1 2</p></triangles>
  </mesh></geometry></library_geometries>
  <library_visual_scenes><visual_scene id="scene"><node id="shape" name="shape">
    <instance_geometry url="#tri"><bind_material><technique_common>
      <instance_material symbol="mat" target="#m"><bind_vertex_input semantic="UV" input_semantic="TEXCOORD" input_set="0"/></instance_material>
    </technique_common></bind_material></instance_geometry>
  </node></visual_scene></library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)");
  return folder / "tri.dae";
}

// An ASCII FBX file names its picture twice: where it was on the author's
// machine, and relative to the scene; Assimp takes the relative name.
fs::path fbxScene(const fs::path& folder, const std::string& reference) {
  writeText(folder / "tri.fbx", R"(; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
GlobalSettings:  {
	Version: 1000
}
Objects:  {
	Geometry: 100, "Geometry::tri", "Mesh" {
		Vertices: *9 {
			a: 0,0,0,1,0,0,0,1,0
		}
		PolygonVertexIndex: *3 {
			a: 0,1,-3
		}
		LayerElementUV: 0 {
			Version: 101
			Name: "UVMap"
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "IndexToDirect"
			UV: *6 {
				a: 0,0,1,0,0,1
			}
			UVIndex: *3 {
				a: 0,1,2
			}
		}
		LayerElementMaterial: 0 {
			Version: 101
			MappingInformationType: "AllSame"
			ReferenceInformationType: "IndexToDirect"
			Materials: *1 {
				a: 0
			}
		}
		Layer: 0 {
			Version: 100
			LayerElement:  {
				Type: "LayerElementUV"
				TypedIndex: 0
			}
			LayerElement:  {
				Type: "LayerElementMaterial"
				TypedIndex: 0
			}
		}
	}
	Model: 200, "Model::tri", "Mesh" {
		Version: 232
	}
	Material: 300, "Material::m", "" {
		Version: 102
		ShadingModel: "phong"
	}
	Texture: 400, "Texture::pic", "" {
		Type: "TextureVideoClip"
		Version: 202
		TextureName: "Texture::pic"
		FileName: "C:\Users\artist\Desktop\pic.png"
		RelativeFilename: ")" + reference + R"("
	}
}
Connections:  {
	C: "OO",200,0
	C: "OO",100,200
	C: "OO",300,200
	C: "OP",400,300, "DiffuseColor"
}
)");
  return folder / "tri.fbx";
}

struct Format {
  const char* name;
  std::function<fs::path(const fs::path&, const std::string&)> write;
};
const Format formats[] = {{"glTF", gltfScene}, {"OBJ", objScene}, {"COLLADA", colladaScene}, {"FBX", fbxScene}};

// --- Files outside the scene's folder ------------------------------------------

TEST(PackSceneFiles, PicturesOutsideTheScenesFolderAreRefusedUnlessAllowed) {
  Layout l = layout("outside-pictures");
  const std::string references[] = {"../secret/pic.png", (l.secret / "pic.png").string(), "link/pic.png",
                                    "sub/../../secret/pic.png"};
  for (const Format& format : formats)
    for (const std::string& reference : references) {
      SCOPED_TRACE(std::string(format.name) + " " + reference);
      fs::path scene = format.write(l.scene, reference);
      auto refused = importFile(scene);
      EXPECT_TRUE(refused->scene.textures.empty()) << "the picture outside was packed";
      EXPECT_TRUE(warned(*refused, "--allow-outside")) << allWarnings(*refused);
      EXPECT_TRUE(warned(*refused, (l.secret / "pic.png").string())) << allWarnings(*refused);

      // The user's word reads it; a file may be allowed as well as a folder.
      for (const fs::path& allowed : {l.secret, l.secret / "pic.png"}) {
        PackOptions options;
        options.allowOutside = {allowed.string()};
        auto read = importFile(scene, options);
        ASSERT_EQ(read->scene.textures.size(), 1u) << allWarnings(*read);
        EXPECT_EQ(read->scene.textures[0]->width, 3u);
        EXPECT_TRUE(read->warnings.empty()) << allWarnings(*read);
      }
    }
}

TEST(PackSceneFiles, FilesAssimpReadsOutsideTheScenesFolderAreRefused) {
  Layout l = layout("outside-assimp");
  // A glTF buffer of positions outside: the scene cannot be read without it.
  std::string body = "\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],\"meshes\":[{\"primitives\":[{\"attributes\":"
                     "{\"POSITION\":0}}]}]";
  // (Assimp puts the scene's folder in front of an absolute URI too.)
  for (const std::string uri : {"../secret/key.bin", "link/key.bin"}) {
    SCOPED_TRACE(uri);
    writeText(l.scene / "buffer.gltf",
              "{\"asset\":{\"version\":\"2.0\"},\"scene\":0," + body + ",\"buffers\":[{\"byteLength\":36,\"uri\":\"" + uri +
                  "\"}],\"bufferViews\":[{\"buffer\":0,\"byteLength\":36}],\"accessors\":[{\"bufferView\":0,"
                  "\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"min\":[0,0,0],\"max\":[1,1,0]}]}");
    Import import;
    PackOptions options;
    options.scenePath = (l.scene / "buffer.gltf").string();
    options.quiet = true;
    EXPECT_THROW(importScene(import, options), ImportError);
    EXPECT_TRUE(warned(import, "\"" + uri + "\" is not read")) << allWarnings(import);
    options.allowOutside = {l.secret.string()};
    EXPECT_EQ(importFile(l.scene / "buffer.gltf", options)->scene.models.size(), 1u);
  }

  // An OBJ's material library outside: its red material is not used.
  writeText(l.secret / "lib.mtl", "newmtl m\nKd 1 0 0\n");
  writeText(l.scene / "lib.obj", std::string("mtllib ../secret/lib.mtl\n") + objTriangle);
  auto import = importFile(l.scene / "lib.obj");
  EXPECT_TRUE(warned(*import, "\"../secret/lib.mtl\" is not read")) << allWarnings(*import);
  EXPECT_EQ(import->warnings.size(), 1u) << "one warning for one refusal\n" << allWarnings(*import);
  for (const auto& material : import->scene.materials) EXPECT_LT(material->diffuse.keys[0].value[1], 1) << "the red material";
}

// --- Finding pictures as their authors' tools did ---------------------------------

TEST(PackSceneFiles, PicturesAreFoundIgnoringCaseAndByTheLastNameOfAWindowsPath) {
  struct Case {
    const char* reference;
    const char* onDisk;
  } cases[] = {
      {"PIC.PNG", "pic.png"},
      {"Maps/Wood.Png", "maps/wood.png"},
      {"C:\\\\Users\\\\artist\\\\maps\\\\pic.png", "pic.png"},
      {"C:\\\\Users\\\\artist\\\\maps\\\\PIC.PNG", "pic.png"},
      {"..\\\\..\\\\textures\\\\pic.png", "pic.png"},  // up and out, but the last name is beside the scene
      {"maps\\\\pic", "MAPS/PIC.TGA"},  // no extension: the ones pack reads are tried
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reference);
    fs::path folder = scratch() / ("case-" + std::to_string(index++));
    fs::remove_all(folder);
    fs::create_directories((folder / c.onDisk).parent_path());
    writeBytes(folder / c.onDisk, picture(3, 5));
    // The references are written into JSON, whose strings escape a backslash.
    auto import = importFile(gltfScene(folder, c.reference));
    EXPECT_EQ(import->scene.textures.size(), 1u) << allWarnings(*import);
  }
}

TEST(PackSceneFiles, MaterialLibraryNamedInAnotherCaseIsRead) {
  fs::path folder = scratch() / "library-case";
  fs::create_directories(folder);
  writeText(folder / "model.mtl", "newmtl m\nKd 1 0 0\n");
  writeText(folder / "model.obj", std::string("mtllib MODEL.MTL\n") + objTriangle);
  auto import = importFile(folder / "model.obj");
  EXPECT_TRUE(import->warnings.empty()) << allWarnings(*import);
  const Node& node = *import->scene.nodes.back();
  ASSERT_EQ(node.materials.size(), 1u);
  EXPECT_FLOAT_EQ(import->scene.materials[node.materials[0]]->diffuse.keys[0].value[1], 0) << "the library's red material";
}

// --- References that lead nowhere -------------------------------------------------

TEST(PackSceneFiles, ObjReferencesThatLeadNowhereAreWarnedOf) {
  fs::path folder = scratch() / "obj-references";
  fs::create_directories(folder);
  writeText(folder / "known.mtl", "newmtl m\nKd 1 1 1\n");
  struct Case {
    const char* head;  // the lines before the triangle, which uses m
    bool ownLibrary;  // model.mtl, named after the OBJ file, defines m
    std::vector<std::string> warnings;  // fragments, one per warning
  } cases[] = {
      {"mtllib gone.mtl\n", false, {"mtllib \"gone.mtl\": the material library is not found beside the scene; its materials"}},
      {"mtllib gone.mtl\n", true, {"mtllib \"gone.mtl\": the material library is not found beside the scene; model.mtl is read"}},
      {"mtllib known.mtl\nusemtl other\nf 1 2 3\n", false, {"usemtl \"other\": no material library defines it"}},
      {"", false, {"usemtl \"m\": the file names no material library"}},
      {"mtllib known.mtl\n", false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    fs::remove(folder / "model.mtl");
    if (c.ownLibrary) writeText(folder / "model.mtl", "newmtl m\nKd 1 0 0\n");
    writeText(folder / "model.obj", std::string(c.head) + objTriangle);
    auto import = importFile(folder / "model.obj");
    EXPECT_EQ(import->warnings.size(), c.warnings.size()) << allWarnings(*import);
    for (const std::string& fragment : c.warnings) EXPECT_TRUE(warned(*import, fragment)) << allWarnings(*import);
  }
}

TEST(PackSceneFiles, MdFiveMeshNamesItsTextureAndTheAnimationsBesideIt) {
  fs::path folder = scratch() / "md5";
  fs::create_directories(folder);
  // Assimp's MD5 reader wants the blank lines and the joint's comment.
  writeText(folder / "soldier.md5mesh", R"(MD5Version 10
commandline ""

numJoints 1
numMeshes 1

joints {
	"root" -1 ( 0 0 0 ) ( 0 0 0 )		//
}

mesh {
	shader ""

	numverts 3
	vert 0 ( 0 0 ) 0 1
	vert 1 ( 1 0 ) 1 1
	vert 2 ( 0 1 ) 2 1

	numtris 1
	tri 0 0 2 1

	numweights 3
	weight 0 0 1 ( 0 0 0 )
	weight 1 0 1 ( 1 0 0 )
	weight 2 0 1 ( 0 1 0 )
}

)");
  writeText(folder / "walk.md5anim", "");
  writeText(folder / "Run.MD5ANIM", "");
  auto import = importFile(folder / "soldier.md5mesh");
  ASSERT_EQ(import->hints.size(), 1u);
  EXPECT_NE(import->hints[0].find("Run.MD5ANIM, walk.md5anim"), std::string::npos) << import->hints[0];
  EXPECT_NE(import->hints[0].find("soldier.md5anim"), std::string::npos) << import->hints[0];
  EXPECT_TRUE(warned(*import, "the texture has no file name")) << allWarnings(*import);
  EXPECT_FALSE(warned(*import, folder.string() + "/ not found")) << allWarnings(*import);
}

}  // namespace
