/*
 * Serialises meshes into a scene document: a textures element holding zero or one texture, then
 * one model per part. Each model holds space-separated vertices, normals, texture coordinates
 * under a diffuse material when textured, and indices. The handedness flip is applied number by
 * number as the text is built.
 */
#include "model_xml_writer.h"

#include <tinyxml2.h>

#include <cstdio>

namespace KST::ControllerModels {
namespace {

// Numbers with six significant digits: short tokens, well under the
// reader's 19-character limit.
std::string Number(float value) {
    char text[32];
    // Mapping zero to 0.0f turns negative zero, which negating a zero x produces, into "0" instead
    // of "-0". %.6g gives, for example, "0.0175" or "1e-07".
    std::snprintf(text, sizeof(text), "%.6g", static_cast<double>(value == 0.0f ? 0.0f : value));
    return text;
}

// Joins count tokens with single spaces; each(i) yields the i-th token.
template <class Each>
std::string NumberList(size_t count, Each each) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (i) text += ' ';
        text += each(i);
    }
    return text;
}

void AddModel(tinyxml2::XMLDocument* document, tinyxml2::XMLElement* models, const MeshPart& part, bool textured) {
    tinyxml2::XMLElement* model = models->InsertNewChildElement("model");
    model->SetAttribute("name", part.name.c_str());
    model->SetAttribute("isCollisionModel", false);
    const size_t n = part.positions.size();
    // The flat index i refers to vertex i / 3 and component i % 3; only x is negated for
    // positions.
    model->InsertNewChildElement("vertices")->SetText(NumberList(3 * n, [&](size_t i) {
                                                          const Vector3f& p = part.positions[i / 3];
                                                          return Number(i % 3 == 0 ? -p.x : i % 3 == 1 ? p.y : p.z);
                                                      }).c_str());
    // For normals, only z is negated.
    model->InsertNewChildElement("normals")->SetText(NumberList(3 * n, [&](size_t i) {
                                                         const Vector3f& v = part.normals[i / 3];
                                                         return Number(i % 3 == 0 ? v.x : i % 3 == 1 ? v.y : -v.z);
                                                     }).c_str());
    if (textured) {
        tinyxml2::XMLElement* material = model->InsertNewChildElement("material");
        material->SetAttribute("name", "diffuse");
        tinyxml2::XMLElement* texture = material->InsertNewChildElement("texture");
        texture->SetAttribute("index", 0);
        // The uvs are written as stored, two per vertex.
        texture->SetText(NumberList(part.uvs.size(), [&](size_t i) { return Number(part.uvs[i]); }).c_str());
    }
    const size_t count = part.indices.size();
    // The whole list is written backwards: 0 1 2 3 4 5 becomes "5 4 3 2 1 0". Each triangle is
    // reversed, and so is the order of the triangles.
    model->InsertNewChildElement("indices")->SetText(
        NumberList(count, [&](size_t i) { return std::to_string(part.indices[count - 1 - i]); }).c_str());
}

}  // namespace

bool WriteModelXml(const std::string& path, const std::vector<MeshPart>& parts, const std::string& textureFile) {
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    tinyxml2::XMLElement* scene = document.NewElement("scene");
    document.InsertEndChild(scene);
    tinyxml2::XMLElement* textures = scene->InsertNewChildElement("textures");
    // The count matches the number of texture children written just below.
    textures->SetAttribute("count", textureFile.empty() ? 0 : 1);
    if (!textureFile.empty()) textures->InsertNewChildElement("texture")->SetAttribute("fileName", textureFile.c_str());
    tinyxml2::XMLElement* models = scene->InsertNewChildElement("models");
    models->SetAttribute("count", static_cast<int>(parts.size()));
    // Every part is textured, or none is, according to the one textureFile.
    for (const MeshPart& part : parts) AddModel(&document, models, part, !textureFile.empty());
    return document.SaveFile(path.c_str()) == tinyxml2::XML_SUCCESS;
}

}  // namespace KST::ControllerModels
