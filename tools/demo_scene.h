// The built-in demo: a scene generated entirely by code that shows every
// feature of the renderer in a twenty-second loop: textured, blended,
// vertex-coloured and mirrored objects, a skinned tentacle, four coloured
// moving lights, a reflection-mapped knot, an orbiting camera and a
// background that shifts colour.
#pragma once

#include "tools/commands.h"
#include "tools/pack/package_writer.h"

#include <array>
#include <cstdint>

struct Import;
struct PackOptions;

// The demo's loop, in seconds: its timeline at N ticks a second is 20 N long.
inline constexpr uint32_t demoSeconds = 20;
// The demo's own cameras, in order: the orbit it opens on, "Overhead" and
// "Tentacle".
inline constexpr uint32_t demoCameras = 3;

// The demo's own ambient light, and its background at a phase of its loop
// (0 to 1), where --ambient and --background give none.
inline constexpr std::array<float, 3> demoAmbient = {0.2f, 0.2f, 0.24f};
std::array<float, 3> demoBackground(float phase);

// Fills scene (which must be empty) with the demo, standing on +z, its
// loop baked into ticks keys (600: at 30 a second); without its floor, the
// floor's node draws nothing.
void buildDemoScene(Scene& scene, uint32_t ticks = 600, bool floor = true);

// The common record the demo saver carries: 30 ticks a second, 600 frames
// looped, named "Tessaloom Demo".
SaverRecord demoSaverRecord();

// The demo as pack's stages leave an imported scene, for `tessaloom-pack
// demo` and the studio: baked at options.fps, stood on +y (on +z for the
// logo mode) as pack stands every scene, its camera chosen by --camera (the
// automatic one shaped by the --orbit options) or the logo mode's own, its
// background and ambient light as given. The logo and dynamics modes get it
// without its floor. Throws ImportError for a --camera
// the demo does not have.
void importDemo(Import& import, const PackOptions& options);

// `tessaloom-pack demo`'s command line: pack's options, those that cannot
// apply to the demo refused; throws UsageError for a mistake.
PackOptions parseDemoOptions(const Arguments& args);
