#pragma once

// Triangle meshes built from a few solids (tubes, discs, rings), with normals
// and texture coordinates. Every triangle winds clockwise seen from outside,
// the front-face convention of the render device.

#include <cstdint>
#include <string>
#include <vector>

#include "common/pose.h"

namespace KST::ControllerModels {

struct MeshPart {
    std::string name;
    std::vector<Vector3f> positions;
    std::vector<Vector3f> normals;
    std::vector<float> uvs;  // u v per vertex
    std::vector<uint32_t> indices;

    size_t TriangleCount() const { return indices.size() / 3; }
};

// The band of the texture a part's coordinates map into (v from v0 to v1).
struct UvBand {
    float v0 = 0;
    float v1 = 1;
};

// A tube around the segment from bottom to top with the two radii, closed by
// discs at both ends.
void AddTube(MeshPart* part, const Vector3f& bottom, const Vector3f& top, float bottomRadius, float topRadius,
             int segments, UvBand band);

// A ring (torus) around centre with the given axis.
void AddRing(MeshPart* part, const Vector3f& centre, const Vector3f& axis, float radius, float tubeRadius, int segments,
             int tubeSegments, UvBand band);

// Mirrors the part in x (positions and normals), keeping the winding.
MeshPart MirroredInX(const MeshPart& part);

}  // namespace KST::ControllerModels
