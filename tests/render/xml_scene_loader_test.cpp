/*
 * Tests XmlSceneLoader, which reads scene XML from text or a file into a Scene and into lists of
 * collision and ground collision models. Textures are created on a FakeRenderDevice. The fixture
 * loads through LoadFromText into its own device, scene and lists; tests that need a clean state
 * build their own loader and Scene. The cases cover how models are mirrored and their indices
 * reversed, number list parsing, rejecting a whole file for one bad model, defaults for missing
 * attributes, and collision plane remapping. Texture loading and shader choice per material are
 * covered too, and the last test drives Scene::Render against the fake device.
 */
#include "render/xml_scene_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_render_device.h"
#include "render/number_list.h"
#include "temp_folder.h"
#include "texture_file_builders.h"

namespace KST::Render::Testing {
namespace {

class XmlSceneLoaderTest : public ::testing::Test {
  protected:
    // directory is where texture file names are looked up; callers pass it with its trailing
    // separator, the form DirectoryOf returns.
    bool LoadText(const std::string& xml, const std::string& directory = "") {
        return loader.LoadFromText(xml.data(), xml.size(), directory, &device, &scene, &collision, &ground);
    }

    // A scene with no textures and one non-collision model whose body is pasted in as given.
    static std::string OneModel(const std::string& name, const std::string& body) {
        return "<scene><textures count=\"0\"/><models count=\"1\"><model name=\"" + name +
               "\" isCollisionModel=\"false\">" + body + "</model></models></scene>";
    }

    // Maps the model's pixel shader back to its built-in index, or -1 if the device did not hand
    // it out.
    int32_t PixelShaderOf(const Model& model) const {
        return device.PixelShaderIndex(model.Fill->GetShaders()->GetShader(Shader_Pixel));
    }

    FakeRenderDevice device;
    Scene scene;
    std::vector<Ptr<CollisionModel>> collision;
    std::vector<Ptr<CollisionModel>> ground;
    XmlSceneLoader loader;
};

TEST_F(XmlSceneLoaderTest, ModelIsMirroredInXWithReversedIndicesAndLitGouraudWithoutMaterial) {
    // Positions negate x, so (1, 2, 3) becomes (-1, 2, 3), and the normal (0, 0, 1) comes out as
    // (0, 0, -1). The index list is reversed as a whole: 0 1 2 3 2 1 becomes 1 2 3 2 1 0,
    // reversing the winding the mirror flips.
    ASSERT_TRUE(LoadText(OneModel("box",
                                  "<vertices>1 2 3 4 5 6 7 8 9 -1 -2 -3</vertices>"
                                  "<normals>0 0 1 0 1 0 1 0 0 0 0 -1</normals>"
                                  "<indices>0 1 2 3 2 1</indices>")))
        << loader.GetError();
    ASSERT_EQ(scene.Models.size(), 1u);
    ASSERT_EQ(scene.World.Nodes.size(), 1u);
    // The world node and the model list share the same Model object.
    EXPECT_EQ(scene.World.Nodes[0].Get(), scene.Models[0].Get());
    const Model& model = *scene.Models[0];
    EXPECT_EQ(model.Name, "Model: box");
    EXPECT_TRUE(model.Visible);
    EXPECT_FALSE(model.IsCollisionModel);
    ASSERT_EQ(model.Vertices.size(), 4u);
    const Vertex& v = model.Vertices[0];
    EXPECT_FLOAT_EQ(v.Pos.x, -1);
    EXPECT_FLOAT_EQ(v.Pos.y, 2);
    EXPECT_FLOAT_EQ(v.Pos.z, 3);
    EXPECT_FLOAT_EQ(v.Norm.x, 0);
    EXPECT_FLOAT_EQ(v.Norm.y, 0);
    EXPECT_FLOAT_EQ(v.Norm.z, -1);
    EXPECT_FLOAT_EQ(model.Vertices[3].Pos.x, 1);
    EXPECT_FLOAT_EQ(model.Vertices[3].Norm.z, 1);
    for (const Vertex& vertex : model.Vertices) {
        // The AND of the four channels is 255 only when every channel is 255.
        EXPECT_EQ(vertex.C.R & vertex.C.G & vertex.C.B & vertex.C.A, 255) << "vertices are white";
        EXPECT_EQ(vertex.U + vertex.V + vertex.U2 + vertex.V2, 0.0f);
    }
    EXPECT_EQ(model.Indices, (std::vector<uint16_t>{1, 2, 3, 2, 1, 0}));
    ASSERT_TRUE(model.Fill);
    // With no material the model gets the lit Gouraud pixel shader over the standard vertex
    // shader.
    EXPECT_EQ(PixelShaderOf(model), FShader_LitGouraud);
    EXPECT_EQ(model.Fill->GetShaders()->GetShader(Shader_Vertex),
              device.GetBuiltinShader(Shader_Vertex, VShader_Standard));
}

TEST_F(XmlSceneLoaderTest, TwoModelNamesAreShiftedInZ) {
    struct Case {
        const char* name;
        float z;
    };
    // Only the exact names tree_C and Object03 move +0.5 in z, from 3 to 3.5; Object3 and the
    // lowercase tree_c stay at 3.
    for (const Case& c : {Case{"tree_C", 3.5f}, Case{"Object03", 3.5f}, Case{"Object3", 3.0f}, Case{"tree_c", 3.0f}}) {
        Scene fresh;
        XmlSceneLoader one;
        const std::string xml = OneModel(c.name, "<vertices>1 2 3</vertices><normals>0 0 1</normals>");
        // Null collision and ground lists are accepted when a scene needs none.
        ASSERT_TRUE(one.LoadFromText(xml.data(), xml.size(), "", &device, &fresh, nullptr, nullptr));
        EXPECT_FLOAT_EQ(fresh.Models[0]->Vertices[0].Pos.z, c.z) << c.name;
    }
}

TEST_F(XmlSceneLoaderTest, NumberListsFollowTheTextRules) {
    // Runs of spaces and line breaks separate; an incomplete group is dropped;
    // tokens convert as far as they are numbers.
    ASSERT_TRUE(LoadText(OneModel("m",
                                  "<vertices>  1   2\n3 4.5abc x 6 7 8</vertices>"
                                  "<normals>0 0 1 0 0 1</normals><indices>1 0 1</indices>")));
    const Model& model = *scene.Models[0];
    ASSERT_EQ(model.Vertices.size(), 2u);
    EXPECT_FLOAT_EQ(model.Vertices[1].Pos.x, -4.5f);
    EXPECT_FLOAT_EQ(model.Vertices[1].Pos.y, 0.0f);
    EXPECT_FLOAT_EQ(model.Vertices[1].Pos.z, 6.0f);

    std::vector<float> values;
    EXPECT_TRUE(ReadFloatGroups("1 2 3 4 5", 2, &values));
    EXPECT_EQ(values, (std::vector<float>{1, 2, 3, 4}));
    // Null text succeeds and leaves values as they were, which is why its size stays 4.
    EXPECT_TRUE(ReadFloatGroups(nullptr, 3, &values));
    EXPECT_EQ(values.size(), 4u);
    EXPECT_TRUE(ReadFloatGroups("1234567890123456789", 1, &values));    // 19 characters
    EXPECT_FALSE(ReadFloatGroups("12345678901234567890", 1, &values));  // 20 characters
    std::vector<int32_t> integers;
    // 99999999999 is beyond int32 and reads as INT32_MAX.
    EXPECT_TRUE(ReadIntegers("7 99999999999 -3", &integers));
    EXPECT_EQ(integers, (std::vector<int32_t>{7, INT32_MAX, -3}));
}

TEST_F(XmlSceneLoaderTest, ModelsThatCannotBeReadAreRejectedWholly) {
    struct Case {
        const char* what;
        const char* body;
    };
    // Two vertices make index 2 out of range, and 65536 does not fit in uint16_t. The long token
    // has 23 characters, over the 19-character limit, both as a position and as a texture
    // coordinate.
    const Case cases[] = {
        {"index past the vertex list",
         "<vertices>0 0 0 1 1 1</vertices><normals>0 0 1 0 0 1</normals>"
         "<indices>0 1 2</indices>"},
        {"negative index", "<vertices>0 0 0</vertices><normals>0 0 1</normals><indices>0 -1 0</indices>"},
        {"index beyond 16 bits", "<vertices>0 0 0</vertices><normals>0 0 1</normals><indices>65536 0 0</indices>"},
        {"fewer normals than vertices", "<vertices>0 0 0 1 1 1</vertices><normals>0 0 1</normals>"},
        {"token longer than 19 characters", "<vertices>0.000000000000000000001 0 0</vertices><normals>0 0 1</normals>"},
        {"texture coordinate too long",
         "<vertices>0 0 0</vertices><normals>0 0 1</normals>"
         "<material name=\"diffuse\"><texture index=\"0\">0.000000000000000000001 0</texture></material>"},
    };
    // The fixture's scene and collision list are reused across cases, so each failure must leave
    // them empty, although the good model and the collision section would load alone.
    for (const Case& c : cases) {
        // A good model first: nothing of the file may reach the scene.
        const std::string xml =
            "<scene><models count=\"2\"><model name=\"good\"><vertices>0 0 0</vertices><normals>0 0 1</normals>"
            "<indices>0 0 0</indices></model><model name=\"bad\">" +
            std::string(c.body) +
            "</model></models><collisionModels count=\"1\"><collisionModel planeCount=\"0\"/>"
            "</collisionModels></scene>";
        XmlSceneLoader one;
        EXPECT_FALSE(one.LoadFromText(xml.data(), xml.size(), "", &device, &scene, &collision, &ground)) << c.what;
        EXPECT_FALSE(one.GetError().empty()) << c.what;
        EXPECT_TRUE(scene.Models.empty()) << c.what;
        EXPECT_TRUE(scene.World.Nodes.empty()) << c.what;
        EXPECT_TRUE(collision.empty()) << c.what;
    }
}

TEST_F(XmlSceneLoaderTest, MalformedOrMissingDocumentsReturnFalse) {
    // An unclosed model element, empty text, a wrong root element and a path that does not exist.
    EXPECT_FALSE(LoadText("<scene><models count=\"1\"><model></models></scene>"));
    EXPECT_FALSE(LoadText(""));
    EXPECT_FALSE(LoadText("<notascene/>"));
    EXPECT_FALSE(loader.Load("/nonexistent/dir/LeftController.xml", &device, &scene, nullptr, nullptr));
    EXPECT_TRUE(scene.Models.empty());
}

TEST_F(XmlSceneLoaderTest, MissingCountsAndAttributesReadAsZero) {
    // No count: no models are read even though one is present.
    ASSERT_TRUE(
        LoadText("<scene><models><model name=\"m\"><vertices>0 0 0</vertices><normals>0 0 1</normals>"
                 "</model></models><collisionModels><collisionModel><plane/></collisionModel>"
                 "</collisionModels></scene>"));
    EXPECT_TRUE(scene.Models.empty());
    // Collision models are read by element; a plane without attributes is all zero.
    ASSERT_EQ(collision.size(), 1u);
    ASSERT_EQ(collision[0]->Planes.size(), 1u);
    EXPECT_FLOAT_EQ(collision[0]->Planes[0].nz, 0.0f);
    EXPECT_FLOAT_EQ(collision[0]->Planes[0].d, -0.5f);

    // A model element without a name or flag: an empty name, visible.
    ASSERT_TRUE(
        LoadText("<scene><models count=\"1\"><model><vertices>0 0 0</vertices><normals>0 0 1</normals>"
                 "</model></models></scene>"));
    ASSERT_EQ(scene.Models.size(), 1u);
    EXPECT_EQ(scene.Models[0]->Name, "Model: ");
    EXPECT_TRUE(scene.Models[0]->Visible);
}

TEST_F(XmlSceneLoaderTest, CollisionModelsAreInvisibleAndPlanesRemapped) {
    // Each plane is nx 1, ny 2, nz 3, d 4; 28 collision models reach the special case at index 26.
    std::string xml =
        "<scene><models count=\"1\"><model name=\"wall\" isCollisionModel=\"true\"><vertices>0 0 0"
        "</vertices><normals>0 0 1</normals></model></models><collisionModels count=\"28\">";
    for (int i = 0; i < 28; ++i)
        xml += "<collisionModel planeCount=\"1\"><plane nx=\"1\" ny=\"2\" nz=\"3\" d=\"4\"/></collisionModel>";
    xml +=
        "</collisionModels><groundCollisionModels count=\"1\"><collisionModel planeCount=\"1\">"
        "<plane nx=\"1\" ny=\"2\" nz=\"3\" d=\"4\"/></collisionModel></groundCollisionModels></scene>";
    ASSERT_TRUE(LoadText(xml)) << loader.GetError();
    EXPECT_FALSE(scene.Models[0]->Visible);
    EXPECT_TRUE(scene.Models[0]->IsCollisionModel);
    ASSERT_EQ(collision.size(), 28u);
    const CollisionPlane& first = collision[0]->Planes[0];
    // Collision planes load as (nz, ny, -nx, d - 0.5): (1, 2, 3, 4) becomes (3, 2, -1, 3.5).
    EXPECT_FLOAT_EQ(first.nx, 3);
    EXPECT_FLOAT_EQ(first.ny, 2);
    EXPECT_FLOAT_EQ(first.nz, -1);
    EXPECT_FLOAT_EQ(first.d, 3.5f);
    EXPECT_FLOAT_EQ(collision[25]->Planes[0].d, 3.5f);
    // Ground planes get the same axis remapping but keep d, as does collision model index 26.
    EXPECT_FLOAT_EQ(collision[26]->Planes[0].d, 4.0f);  // the 27th keeps its distance
    EXPECT_FLOAT_EQ(collision[27]->Planes[0].d, 3.5f);
    ASSERT_EQ(ground.size(), 1u);
    EXPECT_FLOAT_EQ(ground[0]->Planes[0].nx, 3);
    EXPECT_FLOAT_EQ(ground[0]->Planes[0].nz, -1);
    EXPECT_FLOAT_EQ(ground[0]->Planes[0].d, 4.0f);
}

TEST(DirectoryOf, KeepsEverythingUpToTheLastSeparator) {
    // Both separators count and the last one wins; a name without one gives an empty directory.
    EXPECT_EQ(DirectoryOf("LeftController.xml"), "");
    EXPECT_EQ(DirectoryOf("Assets/LeftController.xml"), "Assets/");
    EXPECT_EQ(DirectoryOf("C:\\tool\\Assets\\Verdell.xml"), "C:\\tool\\Assets\\");
    EXPECT_EQ(DirectoryOf("a\\b/c.xml"), "a\\b/");
}

// Texture choice needs files on disk: a folder with one TGA and one DDS.
class XmlSceneTexturesTest : public XmlSceneLoaderTest {
  protected:
    // Index order in Textured: 0 grip.tga, 1 ring.Dds, 2 missing.tga, 3 ring.tga.dds, whose
    // content is TGA.
    void SetUp() override {
        Write("grip.tga", MakeTga(1, 1, 24, true, {10, 20, 30}));
        Write("ring.Dds", MakeDds(4, 4, 1, "DXT1", 8));
        Write("ring.tga.dds", MakeTga(1, 1, 24, true, {10, 20, 30}));  // named DDS only after its last dot
    }
    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Two vertices, so each material's coordinate list gives at most two (U, V) pairs.
    static std::string Textured(const std::string& materials) {
        return "<scene><textures count=\"4\"><texture fileName=\"grip.tga\"/><texture fileName=\"ring.Dds\"/>"
               "<texture fileName=\"missing.tga\"/><texture fileName=\"ring.tga.dds\"/></textures>"
               "<models count=\"1\"><model name=\"m\"><vertices>0 0 0 1 1 1</vertices>"
               "<normals>0 0 1 0 0 1</normals>" +
               materials + "<indices>0 1 0</indices></model></models></scene>";
    }
    // temp_ comes before folder so the folder exists when folder reads its path.
    KST::testing::TempFolder temp_{"ct_render_scene"};
    std::filesystem::path folder = temp_.Path();
};

TEST_F(XmlSceneTexturesTest, TexturesAreReadByExtensionAndChooseTheShader) {
    const std::string materials =
        "<material name=\"diffuse\"><texture index=\"-1\">9 9 9 9</texture></material>"
        "<material name=\"specular\"><texture index=\"2\">8 8 8 8</texture></material>"
        "<material name=\"diffuse\"><texture index=\"0\">0.25 0.5 0.75</texture></material>";
    ASSERT_TRUE(LoadText(Textured(materials), folder.string() + "/")) << loader.GetError();

    // grip.tga read as TGA, ring.Dds as DDS (BC1), missing.tga null, and
    // ring.tga.dds as TGA: only the character after the first dot counts.
    ASSERT_EQ(device.textures.size(), 3u);
    // textures holds only created textures, so index 2 is ring.tga.dds after missing.tga created
    // none.
    EXPECT_EQ(device.textures[0]->format, Texture_RGBA | Texture_GenMipmaps);
    EXPECT_EQ(device.textures[1]->format, Texture_BC1);
    EXPECT_EQ(device.textures[2]->format, Texture_RGBA | Texture_GenMipmaps);

    const Model& model = *scene.Models[0];
    EXPECT_EQ(PixelShaderOf(model), FShader_Texture);
    EXPECT_EQ(model.Fill->GetTexture(Shader_Pixel, 0), device.textures[0].Get());
    // The first usable diffuse material gives the pairs; the short list leaves (0, 0).
    EXPECT_FLOAT_EQ(model.Vertices[0].U, 0.25f);
    EXPECT_FLOAT_EQ(model.Vertices[0].V, 0.5f);
    EXPECT_FLOAT_EQ(model.Vertices[1].U, 0.0f);
    EXPECT_FLOAT_EQ(model.Vertices[1].V, 0.0f);
}

TEST_F(XmlSceneTexturesTest, DiffuseAndLightmapChooseTheLightmapShader) {
    const std::string materials =
        "<material name=\"lightmap\"><texture index=\"2\">0 0 0.5 0.5</texture></material>"
        "<material name=\"diffuse\"><texture index=\"1\">1 1 0 0</texture></material>";
    for (bool heavy : {false, true}) {
        Scene fresh;
        XmlSceneLoader one;
        const std::string xml = Textured(materials);
        ASSERT_TRUE(one.LoadFromText(xml.data(), xml.size(), folder.string() + "/", &device, &fresh, nullptr, nullptr,
                                     false, false, kNoExtraStage, heavy));
        const Model& model = *fresh.Models[0];
        EXPECT_EQ(device.PixelShaderIndex(model.Fill->GetShaders()->GetShader(Shader_Pixel)),
                  heavy ? FShader_LightmapTextureHeavy : FShader_LightmapTexture);
        EXPECT_NE(model.Fill->GetTexture(Shader_Pixel, 0), nullptr);  // ring.Dds
        EXPECT_EQ(model.Fill->GetTexture(Shader_Pixel, 1), nullptr);  // missing.tga stays null
        // Lightmap pairs (0, 0), (0.5, 0.5) fill U2 and V2, and diffuse pairs (1, 1), (0, 0) fill
        // U and V.
        EXPECT_FLOAT_EQ(model.Vertices[1].U2, 0.5f);
        EXPECT_FLOAT_EQ(model.Vertices[0].U, 1.0f);
    }
}

TEST_F(XmlSceneTexturesTest, RelativeScenePathUsesTextureNamesAsTheyAre) {
    const std::string xml = Textured("<material name=\"diffuse\"><texture index=\"0\">0 0 0 0</texture></material>");
    // A bare scene name gives an empty directory, so texture names are opened relative to the
    // working directory.
    std::ofstream(folder / "scene.xml") << xml;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    const bool loaded = loader.Load("scene.xml", &device, &scene, nullptr, nullptr);
    // The working directory is restored before any assertion, because a failing ASSERT returns at
    // once and would leave it changed for later tests.
    std::filesystem::current_path(previous);
    ASSERT_TRUE(loaded) << loader.GetError();
    EXPECT_EQ(device.textures.size(), 3u);  // found through the bare names
}

TEST(SceneRender, LightsMoveIntoViewSpaceAndModelsDrawWithTheirPlacement) {
    FakeRenderDevice device;
    Scene scene;
    auto model = MakeRef<Model>();
    model->SetPosition({1, 0, 0});
    scene.World.Add(model.Get());
    scene.Models.push_back(model);
    ASSERT_TRUE(scene.AddLight({0, 5, 0}, {1, 1, 1, 1}));
    scene.SetAmbient({0.2f, 0.2f, 0.2f, 1});

    // With the view moved 3 along -z, the light at (0, 5, 0) becomes (0, 5, -3). The model at x 1
    // gives a model-view translation column of (1, 0, -3).
    const Matrix4f view = Matrix4f::Translation({0, 0, -3});
    scene.Render(&device, view);
    EXPECT_FLOAT_EQ(device.lastLighting.LightCount, 1.0f);
    EXPECT_FLOAT_EQ(device.lastLighting.LightPos[0].y, 5.0f);
    EXPECT_FLOAT_EQ(device.lastLighting.LightPos[0].z, -3.0f);
    ASSERT_EQ(device.drawnModelViews.size(), 1u);
    EXPECT_FLOAT_EQ(device.drawnModelViews[0].M[0][3], 1.0f);
    EXPECT_FLOAT_EQ(device.drawnModelViews[0].M[2][3], -3.0f);

    model->Visible = false;
    // An invisible model is skipped, so the count of recorded draws stays at 1.
    scene.Render(&device, view);
    EXPECT_EQ(device.drawnModelViews.size(), 1u);

    // One light is already added, so the loop fills the remaining slots and the next call must
    // fail.
    for (int i = 1; i < LightingParams::kMaxLights; ++i) EXPECT_TRUE(scene.AddLight({}, {}));
    EXPECT_FALSE(scene.AddLight({}, {})) << "at most eight lights";
    // Clear empties nodes and models and resets both the light count and the ambient colour.
    scene.Clear();
    EXPECT_TRUE(scene.World.Nodes.empty());
    EXPECT_TRUE(scene.Models.empty());
    EXPECT_EQ(scene.Lighting.LightCount, 0.0f);
    EXPECT_EQ(scene.Lighting.Ambient.x, 0.0f);
}

}  // namespace
}  // namespace KST::Render::Testing
