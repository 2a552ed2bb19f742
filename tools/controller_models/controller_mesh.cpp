/*
 * Builds triangle meshes by appending to a MeshPart: each vertex adds a position, a unit normal
 * and a u v pair, and triangles add three indices. Tubes and rings lay vertices out in grids of
 * angle steps and stitch neighbouring columns with quads, while discs fan triangles around a
 * centre vertex. AddTriangle sets the winding from the summed vertex normals, not from the order
 * it is given, so callers may pass corners either way round. MirroredInX copies a part, negates x
 * and swaps two corners of each triangle.
 */
#include "controller_mesh.h"

#include <cmath>
#include <utility>

namespace KST::ControllerModels {
namespace {

constexpr float kTwoPi = 6.28318530718f;

// Two unit vectors perpendicular to axis and to each other.
void Basis(const Vector3f& axis, Vector3f* out_e1, Vector3f* out_e2) {
    const Vector3f n = Normalized(axis);
    // The helper must not be nearly parallel to n, or the cross product would be tiny. Axis (0, 1,
    // 0) has |y| = 1, so x is used instead.
    const Vector3f helper = std::fabs(n.y) < 0.9f ? Vector3f{0, 1, 0} : Vector3f{1, 0, 0};
    *out_e1 = Normalized(Cross(helper, n));
    *out_e2 = Cross(n, *out_e1);
}

// Returns the new vertex's index; uvs stays exactly twice the length of positions.
uint32_t AddVertex(MeshPart* part, const Vector3f& p, const Vector3f& n, float u, float v) {
    part->positions.push_back(p);
    part->normals.push_back(Normalized(n));
    part->uvs.push_back(u);
    part->uvs.push_back(v);
    return static_cast<uint32_t>(part->positions.size() - 1);
}

// Appends a triangle ordered so that it winds clockwise seen from the side
// its vertex normals face.
void AddTriangle(MeshPart* part, uint32_t a, uint32_t b, uint32_t c) {
    const auto& p = part->positions;
    const auto& n = part->normals;
    // The cross product of the two edges points to the side from which a, b, c run
    // counter-clockwise.
    const Vector3f counterClockwiseNormal = Cross(p[b] - p[a], p[c] - p[a]);
    const Vector3f outward = n[a] + n[b] + n[c];
    // If that side is the side the normals face, swapping b and c makes the order clockwise from
    // there.
    if (Dot(counterClockwiseNormal, outward) > 0) std::swap(b, c);
    part->indices.insert(part->indices.end(), {a, b, c});
}

// The quad is split along the a–c diagonal, and each half is reoriented on its own.
void AddQuad(MeshPart* part, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    AddTriangle(part, a, b, c);
    AddTriangle(part, a, c, d);
}

void AddDisc(MeshPart* part, const Vector3f& centre, const Vector3f& normal, float radius, int segments, UvBand band) {
    Vector3f e1, e2;
    Basis(normal, &e1, &e2);
    // The centre takes u 0.5 at v0 and the rim takes v1, so the texture runs from the middle
    // outward.
    const uint32_t middle = AddVertex(part, centre, normal, 0.5f, band.v0);
    uint32_t first = 0, previous = 0;
    // The last step reuses the first rim vertex instead of adding a copy, which closes the fan.
    // With 16 segments this gives 17 vertices and 16 triangles.
    for (int i = 0; i <= segments; ++i) {
        const float angle = kTwoPi * static_cast<float>(i % segments) / static_cast<float>(segments);
        const Vector3f p = centre + e1 * (radius * std::cos(angle)) + e2 * (radius * std::sin(angle));
        const uint32_t index =
            (i == segments) ? first : AddVertex(part, p, normal, static_cast<float>(i) / segments, band.v1);
        if (i == 0) first = index;
        if (i > 0) AddTriangle(part, middle, previous, index);
        previous = index;
    }
}

}  // namespace

void AddTube(MeshPart* part, const Vector3f& bottom, const Vector3f& top, float bottomRadius, float topRadius,
             int segments, UvBand band) {
    const Vector3f axis = top - bottom;
    Vector3f e1, e2;
    Basis(axis, &e1, &e2);
    std::vector<uint32_t> lower, upper;
    // Unlike a disc, the side adds segments + 1 columns. The last column repeats the first
    // position with u = 1, so the texture wraps from 0 to 1 without a seam.
    for (int i = 0; i <= segments; ++i) {
        const float angle = kTwoPi * static_cast<float>(i) / static_cast<float>(segments);
        const Vector3f radial = e1 * std::cos(angle) + e2 * std::sin(angle);
        const float u = static_cast<float>(i) / static_cast<float>(segments);
        // Normals are purely radial and ignore the slope when the two radii differ.
        lower.push_back(AddVertex(part, bottom + radial * bottomRadius, radial, u, band.v1));
        upper.push_back(AddVertex(part, top + radial * topRadius, radial, u, band.v0));
    }
    for (int i = 0; i < segments; ++i) AddQuad(part, lower[i], lower[i + 1], upper[i + 1], upper[i]);
    // The caps get their own vertices with axial normals, so the rims shade as sharp edges. The
    // bottom cap uses -axis so it faces away from the tube.
    AddDisc(part, top, axis, topRadius, segments, band);
    AddDisc(part, bottom, -axis, bottomRadius, segments, band);
}

void AddRing(MeshPart* part, const Vector3f& centre, const Vector3f& axis, float radius, float tubeRadius, int segments,
             int tubeSegments, UvBand band) {
    Vector3f e1, e2;
    Basis(axis, &e1, &e2);
    const Vector3f n = Normalized(axis);
    // The grid has (segments + 1) × (tubeSegments + 1) vertices; for 28 and 6 that is 203 vertices
    // and 336 triangles.
    std::vector<std::vector<uint32_t>> grid(segments + 1);
    for (int i = 0; i <= segments; ++i) {
        const float angle = kTwoPi * static_cast<float>(i) / static_cast<float>(segments);
        const Vector3f out = e1 * std::cos(angle) + e2 * std::sin(angle);
        for (int j = 0; j <= tubeSegments; ++j) {
            const float tubeAngle = kTwoPi * static_cast<float>(j) / static_cast<float>(tubeSegments);
            // The normal turns in the plane of the outward direction and the axis, and the point
            // sits tubeRadius along it from the centre circle.
            const Vector3f normal = out * std::cos(tubeAngle) + n * std::sin(tubeAngle);
            const Vector3f p = centre + out * radius + normal * tubeRadius;
            const float v = band.v0 + (band.v1 - band.v0) * static_cast<float>(j) / static_cast<float>(tubeSegments);
            grid[i].push_back(AddVertex(part, p, normal, static_cast<float>(i) / segments, v));
        }
    }
    for (int i = 0; i < segments; ++i)
        for (int j = 0; j < tubeSegments; ++j)
            AddQuad(part, grid[i][j], grid[i + 1][j], grid[i + 1][j + 1], grid[i][j + 1]);
}

MeshPart MirroredInX(const MeshPart& part) {
    MeshPart mirrored = part;
    for (auto& p : mirrored.positions) p.x = -p.x;
    for (auto& n : mirrored.normals) n.x = -n.x;
    // A mirror turns the winding around; swap two corners to restore it.
    for (size_t t = 0; t + 2 < mirrored.indices.size(); t += 3)
        std::swap(mirrored.indices[t + 1], mirrored.indices[t + 2]);
    return mirrored;
}

}  // namespace KST::ControllerModels
