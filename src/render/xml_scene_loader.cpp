/*
 * Builds scene models, shader fills and collision planes from an XML scene description. Load or
 * LoadFromText parses the document and sets the texture directory. LoadDocument then reads
 * textures first, because models refer to them by position, then models, then ordinary and ground
 * collision models. Only after all of these succeed does it add the models to the scene and append
 * the collision models to the caller's lists. The loader keeps its texture and model lists and the
 * last failure reason; LoadDocument clears both lists each time, so one loader can be reused.
 */
#include "render/xml_scene_loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kernel/debug_print.h"
#include "render/number_list.h"
#include "render/texture_readers.h"

namespace KST::Render {
namespace {

using tinyxml2::XMLElement;

// The directory plus the file name may hold at most this many characters; a longer texture name is
// not loaded and leaves a null entry.
constexpr size_t kMaxTexturePath = 299;
// The collision model at this position keeps its plane distances.
constexpr int32_t kUnshiftedCollisionModel = 26;
// Passed to the TGA reader, so a stored alpha of 255 stays 255.
constexpr uint8_t kTgaDefaultAlpha = 255;

// A missing list element counts as zero entries.
int32_t CountAttribute(const XMLElement* element) { return element ? element->IntAttribute("count", 0) : 0; }

// Texture files whose extension starts with 'd' are DDS; everything else is TGA.
bool IsDdsName(const char* fileName) {
    // The character after the first dot decides: "rock.dds" is DDS, while "rock.tga" and a name
    // without a dot are TGA.
    const char* dot = std::strchr(fileName, '.');
    return dot && (dot[1] == 'D' || dot[1] == 'd');
}

}  // namespace

std::string DirectoryOf(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    // The separator is kept: "a/b/c.xml" gives "a/b/", and a bare "c.xml" gives an empty string,
    // so names can be appended as they are.
    return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

// Returns false so callers can write return Fail(...); the reason is kept in error_ as well as
// printed.
bool XmlSceneLoader::Fail(const std::string& reason) {
    error_ = reason;
    DebugPrint("[XmlSceneLoader] %s", reason.c_str());
    return false;
}

bool XmlSceneLoader::Load(const std::string& path, RenderDevice* device, Scene* scene,
                          std::vector<Ptr<CollisionModel>>* collisionModels,
                          std::vector<Ptr<CollisionModel>>* groundCollisionModels, bool srgb, bool anisotropic,
                          int32_t extraStage, bool heavyLightmap) {
    error_.clear();
    // Parse errors keep tinyxml2's message but are not printed, unlike Fail.
    if (document_.LoadFile(path.c_str()) != tinyxml2::XML_SUCCESS) {
        error_ = document_.ErrorStr();
        return false;
    }
    directory_ = DirectoryOf(path);
    return LoadDocument(device, scene, collisionModels, groundCollisionModels,
                        Options{srgb, anisotropic, extraStage, heavyLightmap});
}

bool XmlSceneLoader::LoadFromText(const char* text, size_t size, const std::string& textureDirectory,
                                  RenderDevice* device, Scene* scene, std::vector<Ptr<CollisionModel>>* collisionModels,
                                  std::vector<Ptr<CollisionModel>>* groundCollisionModels, bool srgb, bool anisotropic,
                                  int32_t extraStage, bool heavyLightmap) {
    error_.clear();
    if (document_.Parse(text, size) != tinyxml2::XML_SUCCESS) {
        error_ = document_.ErrorStr();
        return false;
    }
    // Used as given: texture names are appended directly, so a non-empty directory must end with a
    // separator.
    directory_ = textureDirectory;
    return LoadDocument(device, scene, collisionModels, groundCollisionModels,
                        Options{srgb, anisotropic, extraStage, heavyLightmap});
}

bool XmlSceneLoader::LoadDocument(RenderDevice* device, Scene* scene, std::vector<Ptr<CollisionModel>>* collisionModels,
                                  std::vector<Ptr<CollisionModel>>* groundCollisionModels, const Options& options) {
    const XMLElement* root = document_.FirstChildElement("scene");
    if (!root) return Fail("The file has no \"scene\" element.");
    if (directory_.size() > kMaxSceneDirectory) return Fail("The file's directory name is too long.");
    // Lists from a previous load are dropped; the scene itself is not cleared.
    textures_.clear();
    models_.clear();

    DebugPrint("[XmlSceneLoader] Loading textures...");
    LoadTextures(root, device, options);
    DebugPrint("[XmlSceneLoader] Done.\n");

    const XMLElement* models = root->FirstChildElement("models");
    modelCount_ = CountAttribute(models);
    DebugPrint("[XmlSceneLoader] Loading models... %i models to load...", modelCount_);
    const XMLElement* element = models ? models->FirstChildElement("model") : nullptr;
    // Stops at whichever runs out first: a count of 3 with two model elements loads two, and a
    // count of 1 with three loads one.
    for (int32_t j = 0; j < modelCount_ && element; ++j, element = element->NextSiblingElement("model")) {
        if (j % 15 == 0) DebugPrint("[XmlSceneLoader] %i models remaining...", modelCount_ - j);
        Ptr<Model> model;
        // A bad model ends the load before anything is added to the scene; models already read
        // stay only in models_.
        if (!LoadModel(element, device, options, &model)) return false;
        models_.push_back(model);
    }
    DebugPrint("[XmlSceneLoader] Done.");

    std::vector<Ptr<CollisionModel>> collision;
    std::vector<Ptr<CollisionModel>> ground;
    DebugPrint("[XmlSceneLoader] Loading collision models... ");
    const XMLElement* collisionList = root->FirstChildElement("collisionModels");
    // The count is stored, but LoadCollisionModels reads every element regardless of it.
    collisionModelCount_ = CountAttribute(collisionList);
    LoadCollisionModels(collisionList, false, &collision);
    DebugPrint("[XmlSceneLoader] Done.");
    DebugPrint("[XmlSceneLoader] Loading ground collision models...");
    const XMLElement* groundList = root->FirstChildElement("groundCollisionModels");
    groundCollisionModelCount_ = CountAttribute(groundList);
    LoadCollisionModels(groundList, true, &ground);
    DebugPrint("[XmlSceneLoader] Done.");

    // Only a completely read file reaches the scene.
    for (const auto& model : models_) {
        scene->World.Add(model.Get());
        scene->Models.push_back(model);
    }
    // Appended to the caller's lists, which keep their earlier entries; null lists discard the
    // collision models.
    if (collisionModels) collisionModels->insert(collisionModels->end(), collision.begin(), collision.end());
    if (groundCollisionModels)
        groundCollisionModels->insert(groundCollisionModels->end(), ground.begin(), ground.end());
    return true;
}

void XmlSceneLoader::LoadTextures(const XMLElement* root, RenderDevice* device, const Options& options) {
    const XMLElement* textures = root->FirstChildElement("textures");
    textureCount_ = CountAttribute(textures);
    // The premultiply flag is never set for scene textures.
    const int32_t flags = (options.srgb ? TextureLoad_SRGB : 0) | (options.anisotropic ? TextureLoad_Anisotropic : 0);
    const XMLElement* element = textures ? textures->FirstChildElement("texture") : nullptr;
    for (int32_t i = 0; i < textureCount_ && element; ++i, element = element->NextSiblingElement("texture")) {
        const char* fileName = element->Attribute("fileName");
        Ptr<Texture> texture;
        if (fileName && directory_.size() + std::strlen(fileName) <= kMaxTexturePath) {
            const std::string fullName = directory_ + fileName;
            texture = IsDdsName(fileName) ? LoadTextureDDS(device, fullName, flags)
                                          : LoadTextureTGA(device, fullName, flags, kTgaDefaultAlpha);
        }
        textures_.push_back(texture);  // a missing texture keeps its place in the list
    }
}

bool XmlSceneLoader::ReadMaterial(const XMLElement* element, const char* kind, MaterialChoice* out_choice) {
    for (const XMLElement* material = element->FirstChildElement("material"); material;
         material = material->NextSiblingElement("material")) {
        const char* name = material->Attribute("name");
        // Only materials named exactly kind count, and the first one with a non-negative index
        // wins.
        if (!name || std::strcmp(name, kind) != 0) continue;
        const XMLElement* texture = material->FirstChildElement("texture");
        // A matching material without a texture element selects texture 0 and has no coordinates.
        const int32_t index = texture ? texture->IntAttribute("index", 0) : 0;
        if (index < 0) continue;
        out_choice->textureIndex = index;
        // Coordinates are read as pairs into uv, one pair per vertex in vertex order.
        if (texture && !ReadFloatGroups(texture->GetText(), 2, &out_choice->uv)) {
            return Fail("A texture coordinate is longer than 19 characters.");
        }
        return true;
    }
    // No matching material leaves out_choice as the caller set it and is not an error.
    return true;
}

Texture* XmlSceneLoader::TextureAt(int32_t index) const {
    // Out-of-range indices give null, so a bad texture index yields a fill without that texture
    // rather than a failed load.
    return (index >= 0 && static_cast<size_t>(index) < textures_.size()) ? textures_[index].Get() : nullptr;
}

Ptr<ShaderFill> XmlSceneLoader::MakeFill(RenderDevice* device, const MaterialChoice& diffuse,
                                         const MaterialChoice& lightmap, const Options& options) const {
    Ptr<ShaderSet> shaders = device->CreateShaderSet();
    if (!shaders) return nullptr;
    // Every fill uses the standard vertex transform; the geometry stage is added only when an
    // extra stage is asked for.
    shaders->SetShader(device->GetBuiltinShader(Shader_Vertex, VShader_Standard));
    if (options.extraStage != kNoExtraStage) {
        shaders->SetShader(device->GetBuiltinShader(Shader_Geometry, options.extraStage));
    }
    auto fill = MakeRef<ShaderFill>(shaders);
    // The pixel shader follows the materials. No diffuse texture gives lit Gouraud shading.
    // Diffuse alone gives the textured shader on slot 0. Diffuse with a lightmap gives a lightmap
    // shader with slots 0 and 1.
    if (diffuse.textureIndex < 0) {
        shaders->SetShader(device->GetBuiltinShader(Shader_Pixel, FShader_LitGouraud));
    } else if (lightmap.textureIndex < 0) {
        shaders->SetShader(device->GetBuiltinShader(Shader_Pixel, FShader_Texture));
        fill->SetTexture(Shader_Pixel, 0, Ptr<Texture>(TextureAt(diffuse.textureIndex)));
    } else {
        const int32_t pixel = options.heavyLightmap ? FShader_LightmapTextureHeavy : FShader_LightmapTexture;
        shaders->SetShader(device->GetBuiltinShader(Shader_Pixel, pixel));
        fill->SetTexture(Shader_Pixel, 0, Ptr<Texture>(TextureAt(diffuse.textureIndex)));
        fill->SetTexture(Shader_Pixel, 1, Ptr<Texture>(TextureAt(lightmap.textureIndex)));
    }
    return fill;
}

bool XmlSceneLoader::LoadModel(const XMLElement* element, RenderDevice* device, const Options& options,
                               Ptr<Model>* out_model) {
    const char* rawName = element->Attribute("name");
    const std::string name = rawName ? rawName : "";
    auto model = MakeRef<Model>();
    // The prefixed name is what Model::Render passes to BeginMarker.
    model->Name = "Model: " + name;
    model->IsCollisionModel = element->BoolAttribute("isCollisionModel", false);
    // Collision models are loaded but hidden from drawing.
    model->Visible = !model->IsCollisionModel;

    std::vector<float> positions;
    std::vector<float> normals;
    const XMLElement* vertices = element->FirstChildElement("vertices");
    const XMLElement* normalList = element->FirstChildElement("normals");
    if (!ReadFloatGroups(vertices ? vertices->GetText() : nullptr, 3, &positions) ||
        !ReadFloatGroups(normalList ? normalList->GetText() : nullptr, 3, &normals)) {
        return Fail("A vertex or normal number of model \"" + name + "\" is longer than 19 characters.");
    }
    // Integer division: only full triples count.
    const size_t vertexCount = positions.size() / 3;
    // Extra normals beyond the vertex count are ignored.
    if (normals.size() / 3 < vertexCount) return Fail("Model \"" + name + "\" has fewer normals than vertices.");
    // 16-bit indices cannot reach further vertices.
    if (vertexCount > 65536) return Fail("Model \"" + name + "\" has more vertices than 16-bit indices reach.");

    MaterialChoice diffuse;
    MaterialChoice lightmap;
    if (!ReadMaterial(element, "diffuse", &diffuse) || !ReadMaterial(element, "lightmap", &lightmap)) return false;
    model->Fill = MakeFill(device, diffuse, lightmap, options);

    // These two named models get 0.5 added to their z coordinate.
    const float zShift = (name == "tree_C" || name == "Object03") ? 0.5f : 0.0f;
    model->Vertices.resize(vertexCount);
    for (size_t k = 0; k < vertexCount; ++k) {
        Vertex& v = model->Vertices[k];
        // Position x and normal z change sign: a position (1, 2, 3) becomes (-1, 2, 3), and a
        // normal (0, 0, 1) becomes (0, 0, -1).
        v.Pos = {-positions[3 * k], positions[3 * k + 1], positions[3 * k + 2] + zShift};
        v.Norm = {normals[3 * k], normals[3 * k + 1], -normals[3 * k + 2]};
        // Coordinates missing from a short list read as (0, 0).
        if (2 * k + 1 < diffuse.uv.size()) {
            v.U = diffuse.uv[2 * k];
            v.V = diffuse.uv[2 * k + 1];
        }
        if (2 * k + 1 < lightmap.uv.size()) {
            v.U2 = lightmap.uv[2 * k];
            v.V2 = lightmap.uv[2 * k + 1];
        }
    }

    std::vector<int32_t> indices;
    const XMLElement* indexList = element->FirstChildElement("indices");
    if (!ReadIntegers(indexList ? indexList->GetText() : nullptr, &indices)) {
        return Fail("An index of model \"" + name + "\" is longer than 19 characters.");
    }
    model->Indices.reserve(indices.size());
    for (int32_t index : indices) {
        // Each index is checked against the vertex count before narrowing, so every stored
        // uint16_t names an existing vertex.
        if (index < 0 || static_cast<size_t>(index) >= vertexCount) {
            return Fail("Model \"" + name + "\" has an index outside its vertex list.");
        }
        model->Indices.push_back(static_cast<uint16_t>(index));
    }
    // Reversing the whole list reverses each triangle's vertex order: [0, 1, 2, 3, 4, 5] becomes
    // [5, 4, 3, 2, 1, 0], the triangles (5, 4, 3) and (2, 1, 0).
    std::reverse(model->Indices.begin(), model->Indices.end());
    *out_model = model;
    return true;
}

void XmlSceneLoader::LoadCollisionModels(const XMLElement* list, bool ground,
                                         std::vector<Ptr<CollisionModel>>* out_models) const {
    // A missing list adds nothing.
    if (!list) return;
    int32_t position = 0;
    for (const XMLElement* element = list->FirstChildElement("collisionModel"); element;
         element = element->NextSiblingElement("collisionModel"), ++position) {
        auto model = MakeRef<CollisionModel>();
        // Planes lose 0.5 from their distance, except in ground models and at zero-based position
        // kUnshiftedCollisionModel.
        const float shift = (ground || position == kUnshiftedCollisionModel) ? 0.0f : 0.5f;
        for (const XMLElement* plane = element->FirstChildElement("plane"); plane;
             plane = plane->NextSiblingElement("plane")) {
            const float nx = plane->FloatAttribute("nx", 0.0f);
            const float ny = plane->FloatAttribute("ny", 0.0f);
            const float nz = plane->FloatAttribute("nz", 0.0f);
            const float d = plane->FloatAttribute("d", 0.0f);
            // Stored as (nz, ny, -nx, d - shift): a plane with nx 1, ny 0, nz 0 and d 2 in a
            // shifted model becomes (0, 0, -1, 1.5). Missing attributes read as 0.
            model->Planes.push_back({nz, ny, -nx, d - shift});
        }
        out_models->push_back(model);
    }
}

}  // namespace KST::Render
