// A multisampled framebuffer object that a context draws into where its own
// buffers have no samples (a window another process made, the dialog's
// preview, headless frames), resolved into a plain target before the frame
// is shown or read. Plain OpenGL through glProcAddress: the same on every
// platform.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdint>

// The framebuffer-object entry points, as the current context's driver
// gives them through glProcAddress.
struct FramebufferCalls {
  PFNGLGENFRAMEBUFFERSPROC genFramebuffers = nullptr;
  PFNGLDELETEFRAMEBUFFERSPROC deleteFramebuffers = nullptr;
  PFNGLBINDFRAMEBUFFERPROC bindFramebuffer = nullptr;
  PFNGLGENRENDERBUFFERSPROC genRenderbuffers = nullptr;
  PFNGLDELETERENDERBUFFERSPROC deleteRenderbuffers = nullptr;
  PFNGLBINDRENDERBUFFERPROC bindRenderbuffer = nullptr;
  PFNGLRENDERBUFFERSTORAGEPROC renderbufferStorage = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFERPROC framebufferRenderbuffer = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSPROC checkFramebufferStatus = nullptr;
  PFNGLBLITFRAMEBUFFERPROC blitFramebuffer = nullptr;
  // Not needed for plain framebuffer objects, so may stay null.
  PFNGLRENDERBUFFERSTORAGEMULTISAMPLEPROC renderbufferStorageMultisample = nullptr;
};

// Fills calls for the current context; false when one that plain
// framebuffer objects need is missing.
bool loadFramebufferCalls(FramebufferCalls& calls);

struct SampleBuffer {
  uint32_t framebuffer = 0;  // 0: none (never made, or refused)
  uint32_t colour = 0;
  uint32_t depth = 0;
  uint32_t depthFormat = 0;
  uint32_t samples = 0;  // what the driver gave, which may exceed the request
  uint32_t depthBits = 0;
  int32_t width = 0;
  int32_t height = 0;
};

// Whether the current context can draw multisampled into a framebuffer
// object: the extension (or OpenGL 3.0) and its entry points.
bool sampleBuffersSupported();

// With a context current: makes an RGBA8 colour and depth framebuffer object
// of width x height with up to `samples` samples (the driver's maximum
// when it offers fewer) and a 24-bit depth, 16 if 24 is refused, and leaves
// it bound, so that later drawing lands in it without knowing. False, with
// nothing kept and the previous binding restored, when the driver has no
// multisampled framebuffer objects or the result is incomplete.
bool createSampleBuffer(SampleBuffer& buffer, int32_t width, int32_t height, uint32_t samples);

// New storage for a new size; the contents are lost.
void resizeSampleBuffer(SampleBuffer& buffer, int32_t width, int32_t height);

// Resolves the samples into framebuffer `target` (0: the context's own
// buffers), which must be at least as large, and leaves `target` bound, so
// that it can be read or copied on. The scissor test is off meanwhile.
void resolveSampleBuffer(const SampleBuffer& buffer, uint32_t target);
// Binds the sample buffer again, for the next frame.
void drawIntoSampleBuffer(const SampleBuffer& buffer);

// With its context current: deletes it and binds the context's own buffers.
void deleteSampleBuffer(SampleBuffer& buffer);
