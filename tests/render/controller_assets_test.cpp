/*
 * Checks the controller model assets that sit in the Assets folder beside the test executable. The
 * copies must be byte-identical to what ControllerModels::WriteControllerAssets generates. Each
 * file must load through XmlSceneLoader into a FakeRenderDevice with the expected models, shaders,
 * winding and size. Further tests cover where FindSceneFile and SceneFileCandidates look for the
 * scene, in what order, and how LoadSceneAssets and LoadControllerModels fill the left and right
 * scenes. Tests that create relative files run inside a ScopedWorkingDirectory, so those files
 * land in a temporary folder.
 */
#include "controller_assets.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fake_render_device.h"
#include "render/scene_assets.h"
#include "render/xml_scene_loader.h"
#include "temp_folder.h"

namespace KST::Render::Testing {
namespace {

namespace fs = std::filesystem;

// Resolves the running test binary through Linux's /proc/self/exe, so assets are found beside the
// executable whatever the working directory is.
fs::path ExecutableDirectory() { return fs::read_symlink("/proc/self/exe").parent_path(); }
fs::path AssetDirectory() { return ExecutableDirectory() / "Assets"; }

std::string ReadFile(const fs::path& path) {
    // Binary mode keeps the bytes exactly as stored, so the comparison is byte for byte.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A temporary folder that is the working directory while it lives.
class ScopedWorkingDirectory {
  public:
    ScopedWorkingDirectory() : previous_(fs::current_path()) { fs::current_path(folder_.Path()); }
    // The destructor body runs before folder_ is destroyed, so the process has left the folder
    // before it is removed.
    ~ScopedWorkingDirectory() { fs::current_path(previous_); }
    fs::path Path() const { return folder_.Path(); }

  private:
    KST::testing::TempFolder folder_{"ct_render_cwd"};
    fs::path previous_;
};

TEST(ControllerAssets, CopiedAssetsMatchTheGenerator) {
    const KST::testing::TempFolder folder("ct_render_assets");
    const fs::path generated = folder.Path();
    std::string failed;
    // The generator writes fresh copies into a temporary folder, and each copied asset must match
    // them exactly.
    ASSERT_TRUE(ControllerModels::WriteControllerAssets(generated.string(), &failed)) << failed;
    for (const char* file :
         {"Verdell.xml", "LeftController.xml", "lcon_l.xml", "lcon_r.xml", ControllerModels::kTextureFile}) {
        ASSERT_TRUE(fs::exists(AssetDirectory() / file)) << file << " is not beside the executable";
        EXPECT_EQ(ReadFile(AssetDirectory() / file), ReadFile(generated / file))
            << file << " differs from the generator's output; run make_controller_models on assets/";
    }
}

// A triangle winds clockwise seen from outside when its counter-clockwise
// normal points against the vertex normals.
bool WindsClockwiseFromOutside(const Model& model, size_t t) {
    // t is the position of the triangle's first index and must leave t + 2 inside Indices.
    const Vertex& a = model.Vertices[model.Indices[t]];
    const Vertex& b = model.Vertices[model.Indices[t + 1]];
    const Vertex& c = model.Vertices[model.Indices[t + 2]];
    const Vector3f counterClockwise = Cross(b.Pos - a.Pos, c.Pos - a.Pos);
    // The summed vertex normals give the outward side; a negative dot product means the
    // counter-clockwise normal points inward, so the triangle winds clockwise seen from outside.
    return Dot(counterClockwise, a.Norm + b.Norm + c.Norm) < 0;
}

TEST(ControllerAssets, ModelsLoadAsClosedLitOrTexturedControllers) {
    struct Case {
        const char* file;
        int32_t pixelShader;
    };
    for (const Case& c : {Case{"LeftController.xml", FShader_LitGouraud}, Case{"lcon_l.xml", FShader_Texture},
                          Case{"lcon_r.xml", FShader_Texture}}) {
        SCOPED_TRACE(c.file);
        FakeRenderDevice device;
        Scene scene;
        XmlSceneLoader loader;
        ASSERT_TRUE(loader.Load((AssetDirectory() / c.file).string(), &device, &scene, nullptr, nullptr))
            << loader.GetError();
        // Every file must load into exactly four models, each drawn with the case's pixel shader.
        ASSERT_EQ(scene.Models.size(), 4u);  // grip, head, buttons, ring
        size_t triangles = 0;
        for (const auto& model : scene.Models) {
            triangles += model->Indices.size() / 3;
            // PixelShaderIndex maps the shader object back to the index the fake device created it
            // from.
            EXPECT_EQ(device.PixelShaderIndex(model->Fill->GetShaders()->GetShader(Shader_Pixel)), c.pixelShader);
            for (size_t t = 0; t + 2 < model->Indices.size(); t += 3)
                ASSERT_TRUE(WindsClockwiseFromOutside(*model, t)) << model->Name << " triangle " << t / 3;
            for (const Vertex& v : model->Vertices) {
                // Every vertex lies within 0.2 of the origin, and every texture coordinate lies in
                // [0, 1].
                ASSERT_LT(Length(v.Pos), 0.2f) << "a hand-sized model";
                ASSERT_TRUE(v.U >= 0 && v.U <= 1 && v.V >= 0 && v.V <= 1);
            }
            if (c.pixelShader == FShader_Texture) {
                // The textured files must also bind a texture to every model.
                EXPECT_NE(model->Fill->GetTexture(Shader_Pixel, 0), nullptr);
            }
        }
        // The triangle total across the four models must stay between 200 and 1500.
        EXPECT_GE(triangles, 200u);
        EXPECT_LE(triangles, 1500u);
    }
}

TEST(ControllerAssets, RightControllerMirrorsTheLeft) {
    FakeRenderDevice device;
    Scene left, right;
    XmlSceneLoader leftLoader, rightLoader;
    ASSERT_TRUE(leftLoader.Load((AssetDirectory() / "lcon_l.xml").string(), &device, &left, nullptr, nullptr));
    ASSERT_TRUE(rightLoader.Load((AssetDirectory() / "lcon_r.xml").string(), &device, &right, nullptr, nullptr));
    ASSERT_EQ(left.Models.size(), right.Models.size());
    for (size_t m = 0; m < left.Models.size(); ++m) {
        ASSERT_EQ(left.Models[m]->Vertices.size(), right.Models[m]->Vertices.size());
        for (size_t k = 0; k < left.Models[m]->Vertices.size(); ++k) {
            // The right model is the left one mirrored in x: same vertex order, x negated, z
            // unchanged; y is not compared.
            EXPECT_NEAR(left.Models[m]->Vertices[k].Pos.x, -right.Models[m]->Vertices[k].Pos.x, 1e-6f);
            EXPECT_NEAR(left.Models[m]->Vertices[k].Pos.z, right.Models[m]->Vertices[k].Pos.z, 1e-6f);
        }
    }
}

TEST(FindSceneFile, PrefersTheWorkingDirectoryThenTheAssetsBesideTheProgram) {
    ScopedWorkingDirectory cwd;
    std::string found = "stale";
    // With an empty working directory the scene is found in the Assets folder under the given
    // program folder.
    ASSERT_TRUE(FindSceneFile(ExecutableDirectory().string(), &found));
    EXPECT_EQ(found, ExecutableDirectory().string() + "/Assets/Verdell.xml");

    std::ofstream("Verdell.xml") << "<scene/>";
    // A Verdell.xml in the working directory wins and is returned by its relative name.
    ASSERT_TRUE(FindSceneFile(ExecutableDirectory().string(), &found));
    EXPECT_EQ(found, "Verdell.xml");

    fs::remove("Verdell.xml");
    EXPECT_FALSE(FindSceneFile((cwd.Path() / "nowhere").string(), &found));
    // A failed search clears the output rather than leaving an earlier path in it.
    EXPECT_TRUE(found.empty());
}

TEST(FindSceneFile, SearchesTheOverrideTheWorkingDirectoryTheInstallThenTheBuildTree) {
    ScopedWorkingDirectory cwd;
    const fs::path root = cwd.Path() / "places";
    const fs::path program = root / "prefix" / "bin";
    const fs::path override = root / "override";
    const fs::path installed = root / "prefix" / "share" / "camera_tool";
    const fs::path buildTree = program / "Assets";
    for (const fs::path& folder : {override, installed, buildTree}) {
        fs::create_directories(folder);
        std::ofstream(folder / "Verdell.xml") << "<scene/>";
    }
    std::ofstream("Verdell.xml") << "<scene/>";
    ::setenv(kAssetFolderVariable, override.c_str(), 1);

    // Each place wins while it has the marker; removing it hands over to the next.
    const std::string expected[] = {(override / "Verdell.xml").string(), "Verdell.xml",
                                    program.string() + "/../share/camera_tool/Verdell.xml",
                                    program.string() + "/Assets/Verdell.xml"};
    // Removing markers[i] after check i makes the next place win, in order: the environment
    // override, the working directory, ../share/camera_tool beside the program, then Assets beside
    // it.
    const fs::path markers[] = {override / "Verdell.xml", "Verdell.xml", installed / "Verdell.xml",
                                buildTree / "Verdell.xml"};
    for (size_t i = 0; i < std::size(expected); ++i) {
        std::string found;
        ASSERT_TRUE(FindSceneFile(program.string(), &found)) << i;
        EXPECT_EQ(found, expected[i]) << i;
        ASSERT_TRUE(fs::exists(found)) << found;
        fs::remove(markers[i]);
    }
    // Once every marker is gone the search fails and clears the "stale" value.
    std::string found = "stale";
    EXPECT_FALSE(FindSceneFile(program.string(), &found));
    EXPECT_TRUE(found.empty());

    // An empty override counts as unset.
    ::setenv(kAssetFolderVariable, "", 1);
    EXPECT_EQ(SceneFileCandidates(program.string()).front(), "Verdell.xml");
    ::unsetenv(kAssetFolderVariable);
}

TEST(LoadSceneAssets, WithoutAnAssetFolderLoadsTheModelsFromTheWorkingDirectory) {
    ScopedWorkingDirectory cwd;
    for (const char* file : {"LeftController.xml", "lcon_l.xml", "lcon_r.xml", ControllerModels::kTextureFile}) {
        fs::copy_file(AssetDirectory() / file, cwd.Path() / file);
    }
    for (bool tarsa : {false, true}) {
        FakeRenderDevice device;
        Scene left, right;
        // With no scene file found, LoadSceneAssets returns an empty path, yet both modes still
        // load four models per hand from the working directory.
        EXPECT_EQ(LoadSceneAssets((cwd.Path() / "nowhere").string(), tarsa, &device, &left, &right), "");
        EXPECT_EQ(left.Models.size(), 4u) << "tarsa " << tarsa;
        EXPECT_EQ(right.Models.size(), 4u) << "tarsa " << tarsa;
    }
    // With an asset folder the models come from there, not from the working directory.
    fs::remove(cwd.Path() / "LeftController.xml");
    FakeRenderDevice device;
    Scene left, right;
    // The program folder's Assets has a scene file, so its path is returned and the models load
    // from there even though LeftController.xml is gone from the working directory.
    EXPECT_EQ(LoadSceneAssets(ExecutableDirectory().string(), false, &device, &left, &right),
              ExecutableDirectory().string() + "/Assets/Verdell.xml");
    EXPECT_EQ(left.Models.size(), 4u);
}

TEST(LoadControllerModels, FillsBothScenesWithModelsAndTheSameLights) {
    struct Case {
        bool tarsa;
        size_t textures;  // the textured files load the texture once per scene
    };
    const std::string sceneFile = (AssetDirectory() / "Verdell.xml").string();
    for (const Case& c : {Case{false, 0}, Case{true, 2}}) {
        FakeRenderDevice device;
        Scene left, right;
        // A light added beforehand must not survive, since both scenes must end with exactly two
        // lights.
        left.AddLight({1, 1, 1}, {1, 0, 0, 1});  // stale content is cleared first
        LoadControllerModels(sceneFile, c.tarsa, &device, &left, &right);
        for (Scene* scene : {&left, &right}) {
            EXPECT_EQ(scene->Models.size(), 4u) << "tarsa " << c.tarsa;
            EXPECT_EQ(scene->Lighting.LightCount, 2.0f);
            EXPECT_FLOAT_EQ(scene->LightPos[0].y, 5.0f);
            EXPECT_FLOAT_EQ(scene->LightPos[1].y, -5.0f);
            EXPECT_FLOAT_EQ(scene->Lighting.LightColor[1].x, 0.2f);
            EXPECT_FLOAT_EQ(scene->Lighting.Ambient.y, 0.2f);
        }
        // The PC mode's lit model uses no texture; the Tarsa mode loads it once for each of the
        // two scenes.
        EXPECT_EQ(device.textures.size(), c.textures);
        // PC mode draws the same left model for both hands; Tarsa mode has a right-hand file.
        const size_t k = 2;  // a grip vertex off the model's centre plane
        // A vertex with x near 0 would look both mirrored and unmirrored, so the check needs one
        // well off the centre plane.
        ASSERT_GT(std::fabs(left.Models[0]->Vertices[k].Pos.x), 1e-3f);
        const float leftX = left.Models[0]->Vertices[k].Pos.x;
        const float rightX = right.Models[0]->Vertices[k].Pos.x;
        if (c.tarsa) {
            EXPECT_FLOAT_EQ(leftX, -rightX);
        } else {
            EXPECT_FLOAT_EQ(leftX, rightX);
        }
    }

    FakeRenderDevice device;
    Scene left, right;
    LoadControllerModels("/nonexistent/Verdell.xml", false, &device, &left, &right);
    EXPECT_TRUE(left.Models.empty());
    // A missing model file leaves the scenes without models but still sets up the two lights.
    EXPECT_EQ(left.Lighting.LightCount, 2.0f) << "a missing model leaves the lights";
}

}  // namespace
}  // namespace KST::Render::Testing
