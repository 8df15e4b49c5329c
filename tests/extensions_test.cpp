#include "render/extensions.h"

#include "platform/headless_gl.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

void lockStub(GLint, GLsizei) {}
void unlockStub() {}

// A driver's entry points: both, only the lock, or none.
void* bothEntryPoints(const char* name) {
  if (!std::strcmp(name, "glLockArraysEXT")) return reinterpret_cast<void*>(lockStub);
  if (!std::strcmp(name, "glUnlockArraysEXT")) return reinterpret_cast<void*>(unlockStub);
  return nullptr;
}
void* onlyLock(const char* name) {
  return std::strcmp(name, "glLockArraysEXT") ? nullptr : reinterpret_cast<void*>(lockStub);
}
void* noEntryPoints(const char*) { return nullptr; }

struct Flags {
  bool multitexture, textureEnvAdd, compiledVertexArray;
};

struct Driver {
  const char* extensions;
  void* (*procAddress)(const char*);
  Flags expected;
};

}  // namespace

TEST(Extensions, FlagsFollowTheExtensionStringAndTheEntryPoints) {
  const Driver drivers[] = {
      {"GL_ARB_multitexture GL_ARB_texture_env_add GL_EXT_compiled_vertex_array", bothEntryPoints,
       {true, true, true}},
      {"GL_EXT_texture GL_ARB_vertex_buffer_object", bothEntryPoints, {false, false, false}},
      {"", bothEntryPoints, {false, false, false}},
      {nullptr, bothEntryPoints, {false, false, false}},
      // A plain substring search: longer names that begin with ours count.
      {"GL_ARB_multitexture_two GL_ARB_texture_env_addition GL_EXT_compiled_vertex_arrays",
       bothEntryPoints, {true, true, true}},
      // Named, but the driver gives no functions to call: drawn unlocked.
      {"GL_EXT_compiled_vertex_array", noEntryPoints, {false, false, false}},
      {"GL_EXT_compiled_vertex_array", onlyLock, {false, false, false}},
  };
  for (const Driver& driver : drivers) {
    SCOPED_TRACE(driver.extensions ? driver.extensions : "(null)");
    // Start from the opposite flags: every probe sets all three again.
    hasMultitexture = hasTextureEnvAdd = hasCompiledVertexArray = true;
    initialiseExtensions(driver.extensions, driver.procAddress);
    EXPECT_EQ(hasMultitexture, driver.expected.multitexture);
    EXPECT_EQ(hasTextureEnvAdd, driver.expected.textureEnvAdd);
    EXPECT_EQ(hasCompiledVertexArray, driver.expected.compiledVertexArray);
    if (hasCompiledVertexArray) {
      EXPECT_EQ(fetched::glLockArraysEXT, lockStub);
      EXPECT_EQ(fetched::glUnlockArraysEXT, unlockStub);
    }
  }
}

TEST(Extensions, ProbesTheCurrentContext) {
  HeadlessGl gl(16, 16);
  const char* listed = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  ASSERT_NE(listed, nullptr);

  initialiseExtensions();
  EXPECT_EQ(hasMultitexture, std::strstr(listed, "GL_ARB_multitexture") != nullptr);
  EXPECT_EQ(hasTextureEnvAdd, std::strstr(listed, "GL_ARB_texture_env_add") != nullptr);
  if (std::strstr(listed, "GL_EXT_compiled_vertex_array")) {
    // The driver's own entry points, fetched through the platform layer.
    ASSERT_TRUE(hasCompiledVertexArray);
    fetched::glLockArraysEXT(0, 1);
    fetched::glUnlockArraysEXT();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  }

  // Any fragment of the string is found; a name it lacks is not.
  std::string firstName(listed, std::strcspn(listed, " "));
  EXPECT_TRUE(hasExtension(firstName.c_str()));
  EXPECT_TRUE(hasExtension(firstName.substr(0, firstName.size() - 2).c_str()));
  EXPECT_FALSE(hasExtension("GL_TESSALOOM_no_such_extension"));
}
