#pragma once

// Finding the asset folder and loading the controller models into the tool's
// two controller scenes at start-up.

#include <string>
#include <vector>

#include "render/scene.h"

namespace KST::Render {

// The file that marks the asset folder.
constexpr const char* kSceneMarkerFile = "Verdell.xml";

// The environment variable that names the asset folder ahead of every other place.
constexpr const char* kAssetFolderVariable = "CT_ASSET_DIR";

// Where the marker file is looked for, in order: in the folder $CT_ASSET_DIR
// when it is set, in the working directory, in the install's data folder beside
// the program (executableDirectory + "/../share/camera_tool/") and in the build
// tree's copy beside the program (executableDirectory + "/Assets/").
std::vector<std::string> SceneFileCandidates(const std::string& executableDirectory);

// Looks for the marker file at each candidate in turn. True with the path found
// in out_sceneFilePath; false (out_sceneFilePath left empty) when none opens.
bool FindSceneFile(const std::string& executableDirectory, std::string* out_sceneFilePath);

// Clears both scenes and loads the left and right controller models from the
// directory of sceneFilePath, each with the same two lights and ambient light.
// A model file that cannot be loaded leaves its scene with the lights only.
void LoadControllerModels(const std::string& sceneFilePath, bool headsetLinkModels, RenderDevice* device,
                          Scene* leftScene, Scene* rightScene);

// Start-up: finds the asset folder (FindSceneFile) and loads the controller
// models from it. Without an asset folder the models are looked up in the
// working directory. Returns what FindSceneFile found (empty when nothing).
std::string LoadSceneAssets(const std::string& executableDirectory, bool headsetLinkModels, RenderDevice* device,
                            Scene* leftScene, Scene* rightScene);

}  // namespace KST::Render
