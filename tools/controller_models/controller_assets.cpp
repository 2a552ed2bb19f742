/*
 * Writes the controller asset set into one folder: a marker scene, an untextured left model,
 * textured left and right models and the texture they share. The marker is an empty scene whose
 * texture and model counts are zero.
 */
#include "controller_assets.h"

#include <tinyxml2.h>

#include "controller_shape.h"
#include "model_xml_writer.h"
#include "tga_writer.h"

namespace KST::ControllerModels {
namespace {

// The marker scene only has to exist and be a scene; the tool takes its
// directory as the asset folder.
bool WriteMarkerScene(const std::string& path) {
    tinyxml2::XMLDocument document;
    document.InsertEndChild(document.NewDeclaration());
    document.InsertEndChild(document.NewComment(" Marks the asset folder of the camera tool. "));
    tinyxml2::XMLElement* scene = document.NewElement("scene");
    document.InsertEndChild(scene);
    // Zero counts and no children make the file read as an empty scene.
    scene->InsertNewChildElement("textures")->SetAttribute("count", 0);
    scene->InsertNewChildElement("models")->SetAttribute("count", 0);
    return document.SaveFile(path.c_str()) == tinyxml2::XML_SUCCESS;
}

}  // namespace

bool WriteControllerAssets(const std::string& directory, std::string* out_failedFile) {
    // A slash is appended only when missing: "out" becomes "out/", "out/" stays as it is, and ""
    // stays empty, so files land in the current folder.
    const std::string base = directory.empty() || directory.back() == '/' ? directory : directory + "/";
    const auto left = BuildLeftController();
    const auto right = BuildRightController();
    struct Step {
        const char* file;
        bool ok;
    };
    // Every write runs in listed order as the array is built, before any result is checked, so one
    // failure does not stop the later files.
    const Step steps[] = {
        {"Verdell.xml", WriteMarkerScene(base + "Verdell.xml")},
        {"LeftController.xml", WriteModelXml(base + "LeftController.xml", left, "")},
        {"lcon_l.xml", WriteModelXml(base + "lcon_l.xml", left, kTextureFile)},
        {"lcon_r.xml", WriteModelXml(base + "lcon_r.xml", right, kTextureFile)},
        {kTextureFile, WriteControllerTexture(base + kTextureFile)},
    };
    // Only the first failure in listed order is reported.
    for (const Step& step : steps) {
        if (!step.ok) {
            *out_failedFile = step.file;
            return false;
        }
    }
    return true;
}

}  // namespace KST::ControllerModels
