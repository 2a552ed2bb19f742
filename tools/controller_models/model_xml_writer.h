#pragma once

// Writes meshes in the XML model format. The format stores models in the
// opposite handedness: x of positions and z of normals are negated and the
// index order reversed, which reading undoes.

#include <string>
#include <vector>

#include "controller_mesh.h"

namespace KST::ControllerModels {

// textureFile empty: no texture and no material (lit by vertex colour);
// otherwise every part uses it as its diffuse texture. False when the file
// cannot be written.
bool WriteModelXml(const std::string& path, const std::vector<MeshPart>& parts, const std::string& textureFile);

}  // namespace KST::ControllerModels
