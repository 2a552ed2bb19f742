#pragma once

// The scene graph the controller models are drawn from: nodes placed by a
// position and orientation, containers of nodes, indexed triangle models, and
// a scene with up to eight point lights.

#include <cstdint>
#include <string>
#include <vector>

#include "render/render_device.h"

namespace KST::Render {

enum NodeType : int32_t { Node_NonDisplay = 0, Node_Container = 1, Node_Model = 2 };

class Node : public RefCountBase {
  public:
    Vector3f Pos;
    Quatf Rot;
    Matrix4f Mat;
    bool matCurrent = true;

    ~Node() override = default;
    virtual int32_t GetType() const { return Node_NonDisplay; }
    virtual void ReleaseDeviceObjects() {}
    virtual void Render(const Matrix4f& view, RenderDevice* device) {}

    void SetPosition(const Vector3f& pos) {
        Pos = pos;
        matCurrent = false;
    }
    void SetOrientation(const Quatf& rot) {
        Rot = rot;
        matCurrent = false;
    }
    // translation(Pos) x rotation(Rot), recomputed after a change.
    const Matrix4f& GetMatrix();
};

class Container : public Node {
  public:
    std::vector<Ptr<Node>> Nodes;

    int32_t GetType() const override { return Node_Container; }
    void ReleaseDeviceObjects() override;
    void Render(const Matrix4f& view, RenderDevice* device) override;
    void Add(Node* node) { Nodes.emplace_back(node); }
    void Clear() { Nodes.clear(); }
};

class Model : public Node {
  public:
    std::string Name;
    std::vector<Vertex> Vertices;
    std::vector<uint16_t> Indices;
    int32_t Type = Prim_Triangles;
    Ptr<ShaderFill> Fill;
    bool Visible = true;
    bool IsCollisionModel = false;
    // Created by the device on first draw.
    Ptr<Buffer> VertexBuffer;
    Ptr<Buffer> IndexBuffer;

    int32_t GetType() const override { return Node_Model; }
    void ReleaseDeviceObjects() override;
    void Render(const Matrix4f& view, RenderDevice* device) override;
};

struct CollisionPlane {
    float nx = 0;
    float ny = 0;
    float nz = 0;
    float d = 0;
};

class CollisionModel : public RefCountBase {
  public:
    std::vector<CollisionPlane> Planes;
};

class Scene {
  public:
    Container World;
    Vector3f LightPos[LightingParams::kMaxLights];
    LightingParams Lighting;
    std::vector<Ptr<Model>> Models;

    // Appends a light; false when all eight are taken.
    bool AddLight(const Vector3f& pos, const Vector4f& color);
    void SetAmbient(const Vector4f& color) { Lighting.Ambient = color; }
    // Uploads the lights (moved into view space) and draws the world.
    void Render(RenderDevice* device, const Matrix4f& view);
    // Drops every node, model and light.
    void Clear();
};

}  // namespace KST::Render
