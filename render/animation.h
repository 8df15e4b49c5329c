// Advancing the scene to a scene time: every node's matrices are brought up
// to date once per time, parents before children whatever the node order.
#pragma once

#include <cstdint>

// Does nothing when time equals scene.sceneTime; otherwise stores it and
// updates every node in scene order.
void setSceneTime(uint32_t time);
