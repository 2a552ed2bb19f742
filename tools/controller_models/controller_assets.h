#pragma once

// The asset set of the controller models: the marker scene, the three model
// files and the texture the textured ones use.

#include <string>

namespace KST::ControllerModels {

constexpr const char* kTextureFile = "lcon_texture.tga";

// Writes every file into directory (which must exist). False, with the file
// that failed in out_failedFile, when one cannot be written.
bool WriteControllerAssets(const std::string& directory, std::string* out_failedFile);

}  // namespace KST::ControllerModels
