/*
 * Finds the asset folder by probing candidate paths for the marker file, then loads the left and
 * right controller models from that folder into two scenes. LoadSceneAssets drives the chain.
 * FindSceneFile walks the paths from SceneFileCandidates. LoadControllerModels then clears both
 * scenes and runs the XML loader once per hand, adding the same lights each time.
 */
#include "render/scene_assets.h"

#include <cstdio>
#include <cstdlib>

#include "kernel/debug_print.h"
#include "render/xml_scene_loader.h"

namespace KST::Render {
namespace {

// Only checks that the file opens for reading; the handle is closed at once.
bool CanOpen(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return false;
    std::fclose(file);
    return true;
}

void LoadControllerScene(const std::string& path, RenderDevice* device, Scene* scene) {
    XmlSceneLoader loader;
    // The result is not checked, so a failed load still gets the lights below, leaving a scene
    // with lights and no models.
    loader.Load(path, device, scene, nullptr, nullptr);
    // One white light above the model and a dim one below it.
    scene->AddLight({0, 5, 0}, {1, 1, 1, 1});
    scene->AddLight({0, -5, 0}, {0.2f, 0.2f, 0.2f, 1});
    scene->SetAmbient({0.2f, 0.2f, 0.2f, 1});
}

}  // namespace

std::vector<std::string> SceneFileCandidates(const std::string& executableDirectory) {
    std::vector<std::string> candidates;
    const char* override = std::getenv(kAssetFolderVariable);
    if (override != nullptr && override[0] != '\0') {
        std::string folder(override);
        // A trailing slash is added when missing: "/opt/assets" yields "/opt/assets/" followed by
        // the marker name.
        if (folder.back() != '/') {
            folder.push_back('/');
        }
        candidates.push_back(folder + kSceneMarkerFile);
    }
    // A bare name, resolved against the working directory.
    candidates.push_back(kSceneMarkerFile);
    candidates.push_back(executableDirectory + "/../share/camera_tool/" + kSceneMarkerFile);
    candidates.push_back(executableDirectory + "/Assets/" + kSceneMarkerFile);
    return candidates;
}

bool FindSceneFile(const std::string& executableDirectory, std::string* out_sceneFilePath) {
    for (const std::string& candidate : SceneFileCandidates(executableDirectory)) {
        DebugPrint("Trying to load the scene at: %s...", candidate.c_str());
        if (CanOpen(candidate)) {
            DebugPrint("Success loading %s", candidate.c_str());
            *out_sceneFilePath = candidate;
            return true;
        }
    }
    DebugPrint("Unable to find any version of %s. Do you have your working directory set right?", kSceneMarkerFile);
    out_sceneFilePath->clear();
    return false;
}

void LoadControllerModels(const std::string& sceneFilePath, bool headsetLinkModels, RenderDevice* device,
                          Scene* leftScene, Scene* rightScene) {
    leftScene->Clear();
    rightScene->Clear();
    // Keeps the trailing separator, so model names are appended directly; an empty path gives an
    // empty directory.
    const std::string directory = DirectoryOf(sceneFilePath);
    // On the PC runtime the right-hand model is the left one drawn mirrored.
    LoadControllerScene(directory + (headsetLinkModels ? "lcon_l.xml" : "LeftController.xml"), device, leftScene);
    LoadControllerScene(directory + (headsetLinkModels ? "lcon_r.xml" : "LeftController.xml"), device, rightScene);
    DebugPrint("Controller models: %zu left and %zu right parts from %s", leftScene->Models.size(),
               rightScene->Models.size(), directory.empty() ? "the working directory" : directory.c_str());
}

std::string LoadSceneAssets(const std::string& executableDirectory, bool headsetLinkModels, RenderDevice* device,
                            Scene* leftScene, Scene* rightScene) {
    std::string sceneFilePath;
    // The bool is not needed: a failed search leaves the path empty, which the next call handles.
    FindSceneFile(executableDirectory, &sceneFilePath);
    // An empty path has no folder: the model files are then opened relative to
    // the working directory.
    LoadControllerModels(sceneFilePath, headsetLinkModels, device, leftScene, rightScene);
    return sceneFilePath;
}

}  // namespace KST::Render
