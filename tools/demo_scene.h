// The built-in demo: a scene generated entirely by code that shows every
// feature of the renderer in a twenty-second loop: textured, blended,
// vertex-coloured and mirrored objects, a skinned tentacle, four coloured
// moving lights, a reflection-mapped knot, an orbiting camera and a
// background that shifts colour.
#pragma once

#include "tools/pack/package_writer.h"


// Fills scene (which must be empty) with the demo.
void buildDemoScene(Scene& scene);

// The common record the demo saver carries: 30 ticks a second, 600 frames
// looped, named "Tessaloom Demo".
SaverRecord demoSaverRecord();
