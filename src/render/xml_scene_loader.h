#pragma once

// Reads a scene of models from the XML model format into a Scene. The file's
// coordinates are mirrored in x on the way in (with the index order reversed
// to keep the triangles' winding), as the models are authored in the opposite
// handedness.

#include <tinyxml2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/scene.h"

namespace KST::Render {

constexpr int32_t kNoExtraStage = Shader_Count;  // extraStage value for "no geometry stage"
constexpr size_t kMaxSceneDirectory = 251;

class XmlSceneLoader {
  public:
    // Loads the file at path. True when the whole file was read; the scene and
    // the collision lists (each may be null) then get its models. False for a
    // missing or malformed file or a model that cannot be read as described
    // (a number token over 19 characters, fewer normals than vertices, an
    // index outside the vertex list); nothing is added then.
    bool Load(const std::string& path, RenderDevice* device, Scene* scene,
              std::vector<Ptr<CollisionModel>>* collisionModels,
              std::vector<Ptr<CollisionModel>>* groundCollisionModels, bool srgb = false, bool anisotropic = false,
              int32_t extraStage = kNoExtraStage, bool heavyLightmap = false);

    // The same for a document held in memory; texture names are taken
    // relative to directory.
    bool LoadFromText(const char* text, size_t size, const std::string& directory, RenderDevice* device, Scene* scene,
                      std::vector<Ptr<CollisionModel>>* collisionModels,
                      std::vector<Ptr<CollisionModel>>* groundCollisionModels, bool srgb = false,
                      bool anisotropic = false, int32_t extraStage = kNoExtraStage, bool heavyLightmap = false);

    // Diagnosis of the last failure ("" after success).
    const std::string& GetError() const { return error_; }

  private:
    struct Options {
        bool srgb;
        bool anisotropic;
        int32_t extraStage;
        bool heavyLightmap;
    };
    struct MaterialChoice {
        int32_t textureIndex = -1;
        std::vector<float> uv;
    };

    bool LoadDocument(RenderDevice* device, Scene* scene, std::vector<Ptr<CollisionModel>>* collisionModels,
                      std::vector<Ptr<CollisionModel>>* groundCollisionModels, const Options& options);
    void LoadTextures(const tinyxml2::XMLElement* root, RenderDevice* device, const Options& options);
    bool LoadModel(const tinyxml2::XMLElement* element, RenderDevice* device, const Options& options,
                   Ptr<Model>* out_model);
    bool ReadMaterial(const tinyxml2::XMLElement* element, const char* kind, MaterialChoice* out_choice);
    Ptr<ShaderFill> MakeFill(RenderDevice* device, const MaterialChoice& diffuse, const MaterialChoice& lightmap,
                             const Options& options) const;
    void LoadCollisionModels(const tinyxml2::XMLElement* list, bool ground,
                             std::vector<Ptr<CollisionModel>>* out_models) const;
    Texture* TextureAt(int32_t index) const;
    bool Fail(const std::string& reason);

    tinyxml2::XMLDocument document_;
    std::string directory_;
    int32_t textureCount_ = 0;
    std::vector<Ptr<Texture>> textures_;
    int32_t modelCount_ = 0;
    std::vector<Ptr<Model>> models_;
    int32_t collisionModelCount_ = 0;
    int32_t groundCollisionModelCount_ = 0;
    std::string error_;
};

// The directory part of a path: up to and including its last '/' or '\',
// empty when it has neither.
std::string DirectoryOf(const std::string& path);

}  // namespace KST::Render
