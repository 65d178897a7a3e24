// Shared by the scene's files only (scene.cpp, scene_figure.cpp).
#pragma once
#include "client/scene.h"

// Preview state of the own figure, written by scene_build.
struct SceneDoll {
    bool valid;
    Vector3 pos;
    float facing;
    Gear gear;
};
extern SceneDoll g_doll;
// Animation time of the frame being built.
extern float g_time;
