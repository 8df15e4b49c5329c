/*
 * Draws small coloured quads into an offscreen GL context and reads the pixels back, or puts
 * recording functions in place of the array lock and unlock to see when they are called. The
 * fixture creates the context and sets a plain state, so a pixel shows its vertex colour. Drawing
 * goes in a fixed order: enable the arrays, draw each sub-mesh, disable them. The extension flag
 * and function pointers are globals, so a test that changes them sets them again before it ends.
 */
#include "render/mesh_draw.h"

#include "platform/headless_gl.h"
#include "render/extensions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr int size = 32;

Vertex vertex(float x, float y, uint8_t r, uint8_t g, uint8_t b) {
  return {{x, y, 0}, {0, 0, 1}, {r, g, b, 255}, {0, 0}};
}

// A quad from x0 to x1 over the whole height, two triangles.
SubMesh quad(float x0, float x1, uint8_t r, uint8_t g, uint8_t b) {
  SubMesh sub;
  sub.vertices = {vertex(x0, -1, r, g, b), vertex(x1, -1, r, g, b), vertex(x1, 1, r, g, b),
                  vertex(x0, 1, r, g, b)};
  // Both triangles share the corners 0 and 2, so six indices use four vertices; the lock tests
  // expect that count of 4.
  sub.indices = {0, 1, 2, 0, 2, 3};
  return sub;
}

// Unlit, untextured, identity matrices, the colour array on: what a drawn
// vertex shows is its colour.
struct MeshDraw : ::testing::Test {
  // The context is built in the initialiser list because the GL calls in the body need one.
  MeshDraw() : gl(size, size) {
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    initialiseExtensions();
  }

  std::vector<uint8_t> drawn(const Mesh& mesh) {
    enableMeshArrays();
    // enableMeshArrays leaves the colour array off, so it is turned on here; without it the vertex
    // colours would not reach the picture.
    glEnableClientState(GL_COLOR_ARRAY);
    for (uint32_t i = 0; i < mesh.subMeshes.size(); ++i) drawSubMesh(mesh, i);
    glDisableClientState(GL_COLOR_ARRAY);
    disableMeshArrays();
    glFinish();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    return gl.readPixels();
  }

  static const uint8_t* at(const std::vector<uint8_t>& pixels, int x, int y) {
    // Four bytes per pixel, row by row: (4, 16) starts at byte (16 * 32 + 4) * 4 = 2064.
    return pixels.data() + (y * size + x) * 4;
  }

  HeadlessGl gl;
};

struct LockCall {
  bool lock;
  GLint first;
  GLsizei count;
  const void* vertexPointer;
};
// Global because the GL entry points are plain functions that carry no context of their own. Tests
// clear it before drawing.
std::vector<LockCall> lockCalls;

void recordLock(GLint first, GLsizei count) {
  void* pointer = nullptr;
  // Read at the moment of the lock, so a vertex pointer set only afterwards would be recorded with
  // its old value.
  glGetPointerv(GL_VERTEX_ARRAY_POINTER, &pointer);
  lockCalls.push_back({true, first, count, pointer});
}
void recordUnlock() {
  lockCalls.push_back({false, 0, 0, nullptr});
}

}  // namespace

TEST_F(MeshDraw, ArraysAreTheThreeClientArraysWithoutColour) {
  enableMeshArrays();
  EXPECT_TRUE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_TRUE(glIsEnabled(GL_NORMAL_ARRAY));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_COLOR_ARRAY));
  disableMeshArrays();
  EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_COORD_ARRAY));
}

TEST_F(MeshDraw, DrawsTheSameWithAndWithoutCompiledArrays) {
  Mesh mesh;
  mesh.subMeshes.push_back(quad(-1, 0, 255, 0, 0));
  mesh.subMeshes.push_back(quad(0, 1, 0, 0, 255));
  mesh.subMeshes.push_back(SubMesh());  // nothing to draw, and no error either
  bool driverHasThem = hasCompiledVertexArray;
  std::vector<uint8_t> locked = drawn(mesh);
  // Column 4 lies in the left, red quad and column 28 in the right, blue one; the halves meet at
  // column 16.
  EXPECT_EQ(at(locked, 4, 16)[0], 255);
  EXPECT_EQ(at(locked, 28, 16)[2], 255);

  hasCompiledVertexArray = false;
  // Without this clear the first picture would remain, and a second pass that drew nothing would
  // still compare equal.
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_EQ(drawn(mesh), locked);
  hasCompiledVertexArray = driverHasThem;
}

TEST_F(MeshDraw, PointersAreSetBeforeTheLockWhichCoversOneDraw) {
  Mesh mesh;
  mesh.subMeshes.push_back(quad(-1, 1, 0, 255, 0));
  mesh.subMeshes.push_back(SubMesh());  // no vertices, no indices
  // Forced on so that the locking path runs whatever the driver offers; the recorders stand in for
  // its functions.
  hasCompiledVertexArray = true;
  fetched::glLockArraysEXT = recordLock;
  fetched::glUnlockArraysEXT = recordUnlock;
  lockCalls.clear();
  enableMeshArrays();
  // Two passes of the first sub-mesh, then the empty one.
  for (uint32_t index : {0u, 0u, 1u}) drawSubMesh(mesh, index);
  disableMeshArrays();
  // Done before the ASSERT, which leaves the test at once when it fails.
  initialiseExtensions();

  // One lock and unlock per draw; none around the empty sub-mesh.
  ASSERT_EQ(lockCalls.size(), 4u);
  for (int draw = 0; draw < 2; ++draw) {
    // Locks sit at even places and unlocks at odd ones: 0 and 1 for the first pass, 2 and 3 for
    // the second.
    EXPECT_TRUE(lockCalls[2 * draw].lock);
    EXPECT_EQ(lockCalls[2 * draw].first, 0);
    EXPECT_EQ(lockCalls[2 * draw].count, 4);
    EXPECT_EQ(lockCalls[2 * draw].vertexPointer, mesh.subMeshes[0].vertices.data());
    EXPECT_FALSE(lockCalls[2 * draw + 1].lock);
  }
}

TEST_F(MeshDraw, SkinnedMeshDrawsItsDeformedVertices) {
  Mesh mesh;
  mesh.skinned = 1;
  mesh.subMeshes.push_back(quad(-1, 0, 255, 0, 0));
  // Stored vertices are red on the left, deformed ones green on the right, so position and colour
  // both tell which set was drawn.
  mesh.subMeshes[0].deformedVertices = quad(0, 1, 0, 255, 0).vertices;

  hasCompiledVertexArray = true;
  fetched::glLockArraysEXT = recordLock;
  fetched::glUnlockArraysEXT = recordUnlock;
  lockCalls.clear();
  std::vector<uint8_t> pixels = drawn(mesh);
  initialiseExtensions();

  EXPECT_EQ(at(pixels, 4, 16)[0], 0);  // where the stored vertices lie: nothing
  EXPECT_EQ(at(pixels, 28, 16)[1], 255);
  ASSERT_EQ(lockCalls.size(), 2u);
  EXPECT_EQ(lockCalls[0].vertexPointer, mesh.subMeshes[0].deformedVertices.data());
  EXPECT_EQ(lockCalls[0].count, 4);  // counted from the stored vertices
}

TEST_F(MeshDraw, SkinnedMeshNeverDeformedDrawsNothing) {
  Mesh mesh;
  mesh.skinned = 1;
  mesh.subMeshes.push_back(quad(-1, 1, 255, 255, 255));
  std::vector<uint8_t> pixels = drawn(mesh);
  // Looks at the red byte of each pixel: the white quad would make it 255, the cleared background
  // leaves it 0.
  for (size_t i = 0; i < pixels.size(); i += 4) ASSERT_EQ(pixels[i], 0);
}
