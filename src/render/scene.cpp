/*
 * Keeps the scene graph's transforms and drawing. Each node caches its local matrix. Containers
 * multiply the incoming view by their own matrix and hand the result down to their children.
 * Models draw themselves through the device between named markers. The scene keeps light positions
 * in world space in LightPos and rewrites the view-space copies in Lighting on every Render, so
 * the uploaded lights always follow the view given to that call.
 */
#include "render/scene.h"

namespace KST::Render {

const Matrix4f& Node::GetMatrix() {
    // Recomputed only after SetPosition or SetOrientation cleared the flag; repeated calls reuse
    // Mat.
    if (!matCurrent) {
        Mat = Matrix4f::Translation(Pos) * Matrix4f::FromQuat(Rot);
        matCurrent = true;
    }
    return Mat;
}

void Container::ReleaseDeviceObjects() {
    for (auto& node : Nodes) {
        if (node) node->ReleaseDeviceObjects();
    }
}

void Container::Render(const Matrix4f& view, RenderDevice* device) {
    const Matrix4f m = view * GetMatrix();
    for (auto& node : Nodes) {
        if (node) node->Render(m, device);
    }
}

void Model::ReleaseDeviceObjects() {
    VertexBuffer = nullptr;
    IndexBuffer = nullptr;
}

void Model::Render(const Matrix4f& view, RenderDevice* device) {
    // Collision models are loaded invisible and are skipped here.
    if (!Visible) return;
    device->BeginMarker(Name.c_str(), 0);
    device->DrawModel(view * GetMatrix(), this);
    device->EndMarker();
}

bool Scene::AddLight(const Vector3f& pos, const Vector4f& color) {
    const int32_t index = static_cast<int32_t>(Lighting.LightCount);
    if (index < 0 || index >= LightingParams::kMaxLights) return false;
    LightPos[index] = pos;
    Lighting.LightColor[index] = color;
    Lighting.LightCount = static_cast<float>(index + 1);
    return true;
}

void Scene::Render(RenderDevice* device, const Matrix4f& view) {
    device->BeginMarker("Scene_Render", 0);
    const int32_t count = static_cast<int32_t>(Lighting.LightCount);
    for (int32_t i = 0; i < count && i < LightingParams::kMaxLights; ++i) {
        const Vector4f p = view.Transform({LightPos[i].x, LightPos[i].y, LightPos[i].z, 1.0f});
        Lighting.LightPos[i] = {p.x / p.w, p.y / p.w, p.z / p.w, 1.0f};
    }
    device->SetLighting(Lighting);
    World.Render(view, device);
    device->EndMarker();
}

void Scene::Clear() {
    World.Clear();
    Models.clear();
    Lighting.Ambient = {};
    Lighting.LightCount = 0;
}

}  // namespace KST::Render
