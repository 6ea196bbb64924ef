// The program's 3D commands for the scene, camera, lights, fog, textures and drawing, and the
// shader commands. Numbers handed on as floats are rounded to float; numbers handed on as
// integers are truncated toward zero with saturation (NaN gives 0).
#pragma once
#include "core/basic_string.h"

extern int g3DTexture1;   // sprites chosen for 3D drawing, -1 = none
extern int g3DTexture2;
extern int g3DCullMode;   // the program's last cull mode (0, 1, -1)

// Ends a shadow pass, clears depth, starts 3D mode; culling off, no lights, no textures.
void Start3D(double nearPlane, double farPlane, double fov);
// Shadow pass off, then the whole screen in 2D state.
void End3D();
void ClearDepth3D();
void SetCamera3D(double eyeX, double eyeY, double eyeZ, double targetX, double targetY, double targetZ);
void SetCameraUp3D(double x, double y, double z);
// The sign of mode: 0 off, positive clockwise front faces, negative counter-clockwise.
void SetCullMode3D(int mode);
// Draws the light too in debug mode.
void SetLight3D(int id, int colour, double px, double py, double pz, double dx, double dy, double dz, double cutOff);
void SetCameraLight3D(int id, int colour);
// The colour keeps the low 32 bits of its 64-bit integer value: 0xFFFFFFFF switches fog off.
void SetFog3D(double colour, double exponential, double a, double b);
void SetTextures3D(int sprite1, int sprite2);
void SetTextureOffset3D(double u, double v);
void SetSphereMap3D(int flag);
// Sprites 0..32767 as a camera-facing quad, culled counter-clockwise; other numbers draw nothing.
void DrawSprite3D(int sprite, double x, double y, double z, double size);
void PrintText3D(const BasicString& text, double x, double y, double z, double size);
void DrawAxes3D(double x, double y, double z);
// Width clamped to 1..512.
void DrawLine3D(double x1, double y1, double z1, double x2, double y2, double z2, double colour, double width);
// Size clamped to 1..512.
void DrawDot3D(double x, double y, double z, double size, int colour);
// Binds the chosen sprites, then draws the object's frame unblended; 0.
int DrawObject3D(int object, int frame);
// Binds the chosen sprites, then draws the object between frames from and to at t (blended
// when blend is not 0); 0.
int DrawObjectAnimated3D(int object, int from, int to, double t, int blend);

// 1 when the slot holds a linked program, else 0; messages go to ShaderMessage3D.
int LoadShader3D(int slot, const BasicString& vertexFile, const BasicString& fragmentFile);
void UseShader3D(int slot);
void SetShaderFloat3D(const BasicString& name, double value);
// The shader commands' messages: the text and a line end to the debugger, in debug mode only.
void ShaderMessage3D(const BasicString& text);
