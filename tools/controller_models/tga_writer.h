#pragma once

// The controller texture, written as an uncompressed 24-bit TGA.

#include <string>

namespace KST::ControllerModels {

constexpr int kTextureSize = 64;

// Bands from top to bottom (v = 0 at the top row): grip rubber with ridges,
// ring plastic, head, buttons. False when the file cannot be written.
bool WriteControllerTexture(const std::string& path);

}  // namespace KST::ControllerModels
