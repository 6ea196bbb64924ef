// The one 3D renderer object: its record, construction and destruction, and the end-of-frame
// calls the frame loop makes (shadow pass, shader reset, mipmap flag).
#pragma once
#include <cstdint>

#include "core/basic_string.h"
#include "core/grow_array.h"
#include "objects3d/object_store.h"

class OpenGLRainbows;
class MeshObjectX;
struct MeshVertex;
struct Vector3;
template <typename T>
struct DimArray;

inline constexpr int OBJECT_COUNT = 4096;
inline constexpr int SHADER_SLOT_COUNT = 255;
inline constexpr int MAX_TRANSFORM_LEVELS = 16;
inline constexpr int MAX_LEVEL_STEPS = 16;

// 16 floats in OpenGL's column order: element 4 * column + row.
struct Matrix4 {
    float m[16];
};

// a x + b y + c z + d = 0, (a, b, c) of unit length.
struct FrustumPlane {
    float a, b, c, d;
};

struct TransformRotation {
    float angle;  // degrees
    float x, y, z;
};

// One level of the transform stack. Its matrix, once valid, is
// seed x mults[0..] x T(move) x R(last rotation) x ... x R(first) x S(scale): a vertex is
// scaled, turned by the rotations in the order added, moved, then carried through the
// multiplied matrices and the seed (the level below's matrix, identity at level 0).
struct TransformLevel {
    int multCount;
    int rotationCount;
    TransformRotation rotations[MAX_LEVEL_STEPS];
    float scale[3];
    float move[3];
    Matrix4 mults[MAX_LEVEL_STEPS];
    Matrix4 matrix;  // holds the seed while valid is 0
    int valid;

    // No steps, move 0, scale 1, matrix := seed, valid.
    void Reset(const Matrix4& seed);
    // Makes matrix valid from the seed it holds and the steps. Products are rounded to float
    // as they are stored; their sums are taken in double.
    void Compute();
};

inline constexpr Matrix4 IDENTITY_MATRIX = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// a x b, so that the product applied to a point is a applied to b applied to it; sums in
// double, each element rounded to float.
Matrix4 MultiplyMatrices(const Matrix4& a, const Matrix4& b);
// Inverse of a rotation plus translation, in place: R becomes its transpose, t becomes -R^T t.
// A scaled matrix gives its transpose with that translation, not its inverse.
void InvertRigidMatrix(Matrix4& m);
// The point p carried by m (w = 1).
Vector3 TransformPoint(const Matrix4& m, const Vector3& p);

// Program and shader object handles of one slot; 0 = none.
struct ShaderSlot {
    uint32_t program;
    uint32_t vertexShader;
    uint32_t fragmentShader;
};

// Receives the shader loader's and setters' messages, one text per call.
using ShaderMessageCallback = void (*)(const BasicString& text);

class Rainbows3D {
public:
    // 4096 empty object records, shaders cleared; registers itself with the 2D renderer.
    explicit Rainbows3D(OpenGLRainbows* renderer2D);
    // Empties the object table; deletes the shader objects only when the entry point exists
    // and a context is current.
    virtual ~Rainbows3D();
    Rainbows3D(const Rainbows3D&) = delete;
    Rainbows3D& operator=(const Rainbows3D&) = delete;

    // Switches the stencil shadow pass; nothing happens when the state does not change. On:
    // colour and depth writes off, stencil on. Off: pixels with a stencil count not 0 are
    // darkened through the 2D renderer, which keeps its whole-screen viewport; the stencil is
    // cleared and the cull mode applied again.
    void SetShadowPass(int on);
    // A slot below 255 (unsigned) becomes current; anything else returns to the fixed pipeline.
    // Nothing without shader objects.
    void UseShader(int slot);

    // The transform stack; every operation works on levels[currentLevel].
    // The object table (numbers outside 0..4095 change nothing; see objects3d/object_store.h).
    // Starts building object n from code with a group of groupType (1 = strip).
    void StartObject(int n, int groupType);
    // A new group in the object being built: 0 triangles, 2 fan, else strip.
    void BeginGroup(int groupType);
    // A vertex of the object being built (v stored negated).
    void AddVertex(float x, float y, float z, float u, float v, uint32_t colour);
    // Finishes the object being built with the current normals mode.
    void EndObject();
    // Replaces object n by a file, its images keyed by the 2D renderer's transparent colour.
    int LoadObject(const char* name, int n);
    // Writes object n's first part as ".ddd"; 0 only when a write was due and failed.
    int SaveObject(const char* name, int n);

    // Makes the current level's matrix valid and returns it.
    const Matrix4& ComputeModelMatrix();
    // Multiplies OpenGL's current matrix by the model matrix.
    void ApplyModelMatrix();
    // Restart from the seed without steps; the move is set, the scale kept.
    void Move(float x, float y, float z);
    // Restart from the seed without steps; the scale is set, the move kept.
    void Scale(float x, float y, float z);
    // Appends a rotation (degrees about an axis of any length); a 17th is ignored.
    void Rotate(float angle, float x, float y, float z);
    // Appends a matrix; a 17th is ignored.
    void MultMatrix(const Matrix4& m);
    // Up one level (nothing at level 15): no steps, the matrix of the level below.
    void PushMatrix();
    // Down one level; at level 0 the level is reset.
    void PopMatrix();
    // Level back to no steps and the seed (identity at level 0).
    void ResetLevel(int level);

    // Scene and camera. Begin3D starts 3D mode over the 2D picture: viewport, projection
    // (fov > 0 perspective, fov <= 0 orthographic), OpenGL state, the camera at the origin
    // looking down -z, transform level 0 reset, frustum planes.
    void Begin3D(float nearPlane, float farPlane, float fov);
    // Stored; used by the next SetCamera.
    void SetCameraUp(float x, float y, float z);
    // Places the camera, resets transform level 0 and recomputes the frustum planes.
    void SetCamera(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ);
    // The six planes (right, left, bottom, top, far, near) of projection x view, in world space.
    void ExtractFrustumPlanes();
    // False when the sphere lies wholly outside one plane; touching from outside is inside.
    bool SphereInFrustum(float x, float y, float z, float radius) const;
    // 0 off, 1 clockwise front faces, -1 counter-clockwise; other values are only stored.
    void SetCullMode(int mode);
    // The shadow pass off, then the depth buffer cleared.
    void EndPassClearDepth();
    // Added to every texture coordinate of the meshes drawn afterwards.
    void SetTextureOffset(float u, float v);

    // Mesh drawing. DrawObject draws every part of an object in use (numbers outside
    // 0..4095 draw nothing); a bundle's parts bind their textures from the record's list
    // first. DrawMesh draws one part with the current transform: frame `to` alone, or with
    // blend frames between from and to at t; skipped when its bounding sphere is out of view.
    // A texture list, when given, names the textures of the bound sprite numbers. Both give 0.
    int DrawObject(int object, int from, int to, float t, bool blend);
    int DrawMesh(MeshObjectX& part, int from, int to, float t, bool blend, const GrowArray<int32_t>* textureList);

    // Fog and lights. Fog colour -1 switches fog off; exponential != 0 gives GL_EXP with
    // density a, else GL_LINEAR from a to b (both 0: the near and far planes).
    void SetFog(int colour, int exponential, float a, float b);
    // id >= 0: OpenGL light id & 7, cut-off 0 switches it off; 180 directional along d, above
    // 90 a point light, else a spot. Negative ids set the special light (-1 bump, -3 shadows,
    // others cel shading). draw shows the light with the debug shapes.
    void SetLight(int id, int colour, float px, float py, float pz, float dx, float dy, float dz, float cutOff,
                  bool draw);
    // A directional light along the camera position seen from the origin.
    void SetCameraLight(int id, int colour);

    // Shader slots. LoadShader: true when the slot holds a linked program; sources are read as
    // named (a path or a memory-file name). Slots outside 0..254 are refused.
    bool LoadShader(int slot, const char* vertexFile, const char* fragmentFile, ShaderMessageCallback callback);
    void SetUniformFloat(const char* name, float value, ShaderMessageCallback callback);
    void SetUniformInt(const char* name, int value, ShaderMessageCallback callback);
    void SetAttributeFloat(const char* name, float value, ShaderMessageCallback callback);
    void DeleteShaderSlot(int slot);
    // The current program's location of a uniform; -1 (an unknown name reported) when none.
    int UniformLocation(const char* name, ShaderMessageCallback callback) const;

    // Collision and picking against one frame of a part or an object placed by the current
    // transform: shapes come in world coordinates and reach object space through the rigid
    // inverse of the model matrix (exact for moves and rotations only). A frame index outside
    // the part's frames, a frame of fewer than three triangle vertices, a frame whose triangle
    // list differs in length from frame 0's, an object number outside 0..4095 and an object
    // record not in use all give 0.
    // Box and sphere tests: 1 on a hit, else 0. Ray tests: the distance along the unit
    // direction (negative behind the origin), 0 for no hit. Box, sphere and ray mesh tests set
    // gLastHitFace.
    int MeshHitsBox(const MeshObjectX& part, int frame, const Vector3& centre, const Vector3& axis1,
                    const Vector3& axis2, const Vector3& axis3);
    int MeshHitsSphere(const MeshObjectX& part, int frame, float radius, const Vector3& centre);
    float MeshRayDistance(const MeshObjectX& part, int frame, const Vector3& origin, const Vector3& direction);
    // A cone of the half-angle (degrees) from the apex along the direction; leaves gLastHitFace.
    int MeshHitsCone(const MeshObjectX& part, int frame, const Vector3& apex, const Vector3& direction, float angle);
    // Parts in order; the first part that hits ends the search.
    int ObjectHitsBox(int object, int frame, const Vector3& centre, const Vector3& axis1, const Vector3& axis2,
                      const Vector3& axis3);
    int ObjectHitsSphere(int object, int frame, float radius, const Vector3& centre);
    int ObjectHitsCone(int object, int frame, const Vector3& apex, const Vector3& direction, float angle);
    // Over the parts: the smallest positive distance, else the negative one closest to 0, else 0.
    float ObjectRayDistance(int object, int frame, const Vector3& origin, const Vector3& direction);
    // 1 when the sphere touches the box of half sizes hx, hy, hz centred at the current
    // transform's origin and aligned with its axes.
    int SphereHitsBox(const Vector3& centre, float radius, float hx, float hy, float hz);

    // Cel shading: the ramp becomes a copy of n bytes (n <= 0: the single byte 255), and every
    // cel texture of the table is deleted, to be rebuilt at its next draw.
    void SetCelRamp(const uint8_t* bytes, int n);

    // Debug shapes. Each saves and restores the lighting it changes and ends with the colour
    // (1, 1, 1, alphaLevel); all but the axes leave no texture bound.
    void DrawAxes(float x, float y, float z);
    void DrawPoint(const Vector3& p, int colour, float size);
    void DrawLine(const Vector3& a, const Vector3& b, int colour, float width);
    void DrawDebugSphere(const Vector3& centre, float radius, int colour, int width);
    void DrawDebugBox(const Vector3& centre, const Vector3& axis1, const Vector3& axis2, const Vector3& axis3,
                      int colour, int width);

    // Fields, in the record's order.
    GrowArray<ObjectRecord> objects;
    FrustumPlane frustum[6] = {};
    ShaderSlot shaders[SHADER_SLOT_COUNT] = {};
    int currentShader = -1;
    uint8_t shadowPassActive = 0;
    int8_t cullMode = 0;
    TransformLevel levels[MAX_TRANSFORM_LEVELS] = {};
    int currentLevel = 0;
    Matrix4 projection = {};
    Matrix4 view = {};
    float textureOffsetU = 0.0f;
    float textureOffsetV = 0.0f;
    uint8_t lightMask = 0;
    uint8_t sphereMap = 0;
    OpenGLRainbows* renderer2D = nullptr;
    uint8_t specialLightOn = 0;
    uint8_t specialLightMode = 0;
    float specialLightPos[3] = {};
    float specialLightColour[3] = {};
    float cameraUp[3] = {};
    float eye[3] = {};
    float target[3] = {};
    float viewTangent = 0.0f;
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    int normalsMode = 2;
};

extern Rainbows3D* gRainbows3D;  // created by start-up, deleted by shutdown
// First vertex index (0, 3, 6, ...) of the triangle the last box, sphere or ray mesh test hit;
// -1 when it hit nothing, or hit without naming a triangle.
extern int gLastHitFace;

// gLastHitFace / 3 truncated toward zero: -1 reads 0.
int LastHitFace();
extern int g3DMipFlag;           // the 3D commands bind sprite textures mipmapped when set

// Stencil shadows (render3d/shadow_pass.cpp). The part's shadow volume for the triangles of a
// frame and a light in object space, counted into the stencil buffer in two passes; caps close
// it. Needs ComputeLightFacing for the same triangles and light first. Triangle count, links
// and facing are frame 0's.
void DrawShadowVolume(const MeshObjectX& part, const GrowArray<MeshVertex>& triangles, const Vector3& light,
                      bool caps);
// What a part drawn during the shadow pass draws: the special light carried into object space
// by the rigid inverse of the model matrix, the facing of that frame, no texture, the volume
// with caps under the model matrix. A frame outside the part, or whose triangle list differs in
// length from frame 0's, draws nothing.
void DrawPartShadowVolume(Rainbows3D& r3, MeshObjectX& part, int frame);

// Stores the mipmap flag; the frame loop resets it to 0 after every flip.
void SetMipFlag3D(int flag);

// The viewport command: ends a shadow pass, then sets the 2D renderer's viewport.
void SetViewport(int x, int y, int width, int height);

// Sprites and text in a 3D scene, drawn by the 2D renderer r along the 3D camera's axes.
// Sprites outside 0..65535 and fonts outside 0..31 are ignored. size 0: 2D text at the
// point's screen position.
void DrawBillboard(OpenGLRainbows& r, int sprite, float x, float y, float z, float scale);
void DrawText3D(OpenGLRainbows& r, int font, const BasicString& text, float x, float y, float z, float size);

// Transform commands: numbers are rounded to float and handed to gRainbows3D.
void Move3D(double x, double y, double z);
void Rotate3D(double angle, double x, double y, double z);
void Scale3D(double x, double y, double z);
void PushMatrix3D();
void PopMatrix3D();
// The model matrix as 16 numbers (element 4 x column + row); an array of any other shape
// than one dimension of 16 is re-dimensioned to it first.
void GetMatrix3D(DimArray<double>& array);
// Multiplies a matrix of 16 numbers in; any array of another shape is ignored.
void MultMatrix3D(DimArray<double>& array);
// The cel ramp from the first dimension's elements, each times 255 truncated to 16 bits and kept
// in 8 (values above 1 wrap). An empty array ends the program with error 9.
void SetCelRamp3D(DimArray<double>& array);
