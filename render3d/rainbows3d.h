// The one 3D renderer object: its record, construction and destruction, and the end-of-frame
// calls the frame loop makes (shadow pass, shader reset, mipmap flag).
#pragma once
#include <cstdint>

#include "core/basic_string.h"
#include "core/grow_array.h"

class OpenGLRainbows;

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

struct TransformLevel {
    int multCount;
    int rotationCount;
    TransformRotation rotations[MAX_LEVEL_STEPS];
    float scale[3];
    float move[3];
    Matrix4 mults[MAX_LEVEL_STEPS];
    Matrix4 matrix;
    int valid;
};

// Program and shader object handles of one slot; 0 = none.
struct ShaderSlot {
    uint32_t program;
    uint32_t vertexShader;
    uint32_t fragmentShader;
};

// One object number's record. Empty until the object store arrives: owns nothing yet.
struct ObjectRecord {
    uint8_t inUse = 0;
    uint8_t multiPart = 0;
};

class Rainbows3D {
public:
    // 4096 empty object records, shaders cleared; registers itself with the 2D renderer.
    explicit Rainbows3D(OpenGLRainbows* renderer2D);
    // Empties the object table; deletes the shader objects only when the entry point exists
    // and a context is current.
    virtual ~Rainbows3D();
    Rainbows3D(const Rainbows3D&) = delete;
    Rainbows3D& operator=(const Rainbows3D&) = delete;

    // Switches the stencil shadow pass; nothing happens when the state does not change.
    void SetShadowPass(int on);
    // A slot below 255 (unsigned) becomes current; anything else returns to the fixed pipeline.
    // Nothing without shader objects.
    void UseShader(int slot);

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
extern int g3DMipFlag;           // the 3D commands bind sprite textures mipmapped when set

// Stores the mipmap flag; the frame loop resets it to 0 after every flip.
void SetMipFlag3D(int flag);

// The viewport command: ends a shadow pass, then sets the 2D renderer's viewport.
void SetViewport(int x, int y, int width, int height);

// Sprites and text in a 3D scene, drawn by the 2D renderer r along the 3D camera's axes.
// Sprites outside 0..65535 and fonts outside 0..31 are ignored. size 0: 2D text at the
// point's screen position.
void DrawBillboard(OpenGLRainbows& r, int sprite, float x, float y, float z, float scale);
void DrawText3D(OpenGLRainbows& r, int font, const BasicString& text, float x, float y, float z, float size);
