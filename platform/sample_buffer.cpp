/*
 * Draws with samples by keeping a colour and a depth renderbuffer behind one framebuffer object,
 * then blitting the colour to a target framebuffer. Creation checks the driver, fills one shared
 * table of entry points and leaves the new buffer bound. A frame is then drawn, resolved into the
 * target, and the sample buffer bound again before the next one. A zero framebuffer name turns
 * resizing, resolving, binding and deleting into no-ops, so callers need not check whether
 * creation succeeded.
 */
#include "platform/sample_buffer.h"

#include "platform/gl_proc.h"

#include <algorithm>
#include <cstring>

namespace {

// Filled by sampleBuffersSupported for whichever context is current, and refilled at each
// creation. A nonzero framebuffer name implies that this table has been loaded.
FramebufferCalls calls;

template <typename T>
bool load(T& call, const char* name) {
  call = reinterpret_cast<T>(glProcAddress(name));
  return call != nullptr;
}

// The unsuffixed entry points are promised by the ARB extension and by
// OpenGL 3.0; a driver may hand out addresses for names it does not
// implement, so the string is asked before the addresses are trusted.
bool driverOffersSampleBuffers() {
  const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (extensions) {
    for (const char* at = extensions; (at = std::strstr(at, "GL_ARB_framebuffer_object")) != nullptr; ++at) {
      char after = at[std::strlen("GL_ARB_framebuffer_object")];
      // Only a whole word counts, bounded by spaces or the ends of the string, since a longer
      // extension name could contain this one.
      if ((at == extensions || at[-1] == ' ') && (after == ' ' || after == '\0')) return true;
    }
  }
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  return version && version[0] >= '3' && version[0] <= '9' && version[1] == '.';
}

void store(const SampleBuffer& buffer) {
  // A zero-sized attachment would make the framebuffer incomplete, so a 0 x 0 surface gets 1 x 1
  // storage while the buffer still records 0 x 0.
  GLsizei width = std::max(buffer.width, 1), height = std::max(buffer.height, 1);
  calls.bindRenderbuffer(GL_RENDERBUFFER, buffer.colour);
  calls.renderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(buffer.samples), GL_RGBA8, width, height);
  calls.bindRenderbuffer(GL_RENDERBUFFER, buffer.depth);
  calls.renderbufferStorageMultisample(GL_RENDERBUFFER, GLsizei(buffer.samples), buffer.depthFormat, width, height);
  calls.bindRenderbuffer(GL_RENDERBUFFER, 0);
}

}  // namespace

bool loadFramebufferCalls(FramebufferCalls& into) {
  // The result is ignored here because this entry may stay null; sampleBuffersSupported tests it
  // separately.
  load(into.renderbufferStorageMultisample, "glRenderbufferStorageMultisample");
  return load(into.genFramebuffers, "glGenFramebuffers") && load(into.deleteFramebuffers, "glDeleteFramebuffers") &&
         load(into.bindFramebuffer, "glBindFramebuffer") && load(into.genRenderbuffers, "glGenRenderbuffers") &&
         load(into.deleteRenderbuffers, "glDeleteRenderbuffers") && load(into.bindRenderbuffer, "glBindRenderbuffer") &&
         load(into.renderbufferStorage, "glRenderbufferStorage") &&
         load(into.framebufferRenderbuffer, "glFramebufferRenderbuffer") &&
         load(into.checkFramebufferStatus, "glCheckFramebufferStatus") &&
         load(into.blitFramebuffer, "glBlitFramebuffer");
}

bool sampleBuffersSupported() {
  return driverOffersSampleBuffers() && loadFramebufferCalls(calls) && calls.renderbufferStorageMultisample;
}

bool createSampleBuffer(SampleBuffer& buffer, int32_t width, int32_t height, uint32_t samples) {
  // Overwrites the old names without freeing them, so a live buffer has to be deleted before it is
  // created again.
  buffer = SampleBuffer{};
  if (samples == 0 || !sampleBuffersSupported()) return false;
  GLint maximum = 0;
  glGetIntegerv(GL_MAX_SAMPLES, &maximum);
  if (maximum < 2) return false;
  GLint previous = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);

  buffer.width = width;
  buffer.height = height;
  // A request for 16 where the maximum is 8 asks for 8.
  buffer.samples = std::min(samples, uint32_t(maximum));
  calls.genFramebuffers(1, &buffer.framebuffer);
  calls.genRenderbuffers(1, &buffer.colour);
  calls.genRenderbuffers(1, &buffer.depth);
  calls.bindFramebuffer(GL_FRAMEBUFFER, buffer.framebuffer);
  // When the 24-bit depth leaves the framebuffer incomplete, the second pass gives the same
  // renderbuffers new storage with 16 bits.
  for (auto [format, bits] : {std::pair{GL_DEPTH_COMPONENT24, 24u}, std::pair{GL_DEPTH_COMPONENT16, 16u}}) {
    buffer.depthFormat = format;
    buffer.depthBits = bits;
    store(buffer);
    calls.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffer.colour);
    calls.framebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffer.depth);
    if (calls.checkFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) continue;
    // The driver may round the count up; what it gave is what is drawn.
    GLint given = 0;
    glGetIntegerv(GL_SAMPLES, &given);
    if (given < 2) break;
    buffer.samples = uint32_t(given);
    return true;
  }
  // Deleting binds framebuffer 0, so the previous binding is restored after it.
  deleteSampleBuffer(buffer);
  calls.bindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
  return false;
}

void resizeSampleBuffer(SampleBuffer& buffer, int32_t width, int32_t height) {
  if (!buffer.framebuffer) return;
  buffer.width = width;
  buffer.height = height;
  // The renderbuffers keep their names and stay attached, so nothing is attached again.
  store(buffer);
}

void resolveSampleBuffer(const SampleBuffer& buffer, uint32_t target) {
  if (!buffer.framebuffer) return;
  // The scissor test also clips blits, and would leave part of the target stale.
  GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
  glDisable(GL_SCISSOR_TEST);
  calls.bindFramebuffer(GL_READ_FRAMEBUFFER, buffer.framebuffer);
  calls.bindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
  // A multisampled source is resolved only onto a rectangle of its own size.
  calls.blitFramebuffer(0, 0, buffer.width, buffer.height, 0, 0, buffer.width, buffer.height, GL_COLOR_BUFFER_BIT,
                        GL_NEAREST);
  // Sets both the read and the draw binding, so later reads come from the resolved picture.
  calls.bindFramebuffer(GL_FRAMEBUFFER, target);
  if (scissor) glEnable(GL_SCISSOR_TEST);
}

void drawIntoSampleBuffer(const SampleBuffer& buffer) {
  if (buffer.framebuffer) calls.bindFramebuffer(GL_FRAMEBUFFER, buffer.framebuffer);
}

void deleteSampleBuffer(SampleBuffer& buffer) {
  if (!buffer.framebuffer) return;
  calls.bindFramebuffer(GL_FRAMEBUFFER, 0);
  calls.deleteFramebuffers(1, &buffer.framebuffer);
  calls.deleteRenderbuffers(1, &buffer.colour);
  calls.deleteRenderbuffers(1, &buffer.depth);
  buffer = SampleBuffer{};
}
