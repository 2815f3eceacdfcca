// Course looks drawn in code: tiling textures for the pieces' materials in each map type, and
// the two ground objects around a course ("Plane" and "testterrain") with their textures.
#pragma once

#include <string_view>

#include "host/render/components.h"

namespace skyputt {

class MapTools;

// Tiling pictures by name: "floor", "wall", "block", "wood", "moving", "sand", "ice", "dust",
// and the ground's "plane/basic", "plane/ice", "plane/dust", "terrain/basic", "terrain/ice",
// "terrain/dust". Null for other names.
host::TexturePtr makeCourseTexture(std::string_view name, int size = 128);

// Registers the course materials ("Course/Floor", "Course/Wall", ... and the three looks
// "Course/Basic", "Course/Ice", "Course/Dust") with their textures in the current engine's
// registry, so pieces built later share them. Existing materials get the texture only.
void registerCourseLooks();

// Makes the flat ground plane "Plane" and the surrounding ground "testterrain" under the course
// and hands them and the three map types' textures to `mapTools`.
void buildCourseGround(MapTools& mapTools);

}  // namespace skyputt
