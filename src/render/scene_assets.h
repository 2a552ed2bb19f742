#pragma once

// Finding the asset folder and loading the controller models into the tool's
// two controller scenes at start-up.

#include <string>

#include "render/scene.h"

namespace KST::Render {

// The file that marks the asset folder.
constexpr const char* kSceneMarkerFile = "Verdell.xml";

// Looks for the marker file in the working directory, then in
// executableDirectory + "/Assets/". True with the path found in
// out_sceneFilePath; false (out_sceneFilePath left empty) when neither opens.
bool FindSceneFile(const std::string& executableDirectory, std::string* out_sceneFilePath);

// Clears both scenes and loads the left and right controller models from the
// directory of sceneFilePath, each with the same two lights and ambient light.
// A model file that cannot be loaded leaves its scene with the lights only.
void LoadControllerModels(const std::string& sceneFilePath, bool tarsaMode, RenderDevice* device, Scene* leftScene,
                          Scene* rightScene);

}  // namespace KST::Render
