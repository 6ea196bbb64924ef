// Free helpers of the 3D scene: the projection and view matrices (built on the CPU, then
// handed to OpenGL), the shader status check and the wire-sphere subdivision.
#pragma once
#include "render3d/rainbows3d.h"

// The perspective matrix of glFrustum into out; OpenGL's current matrix is multiplied by it.
void MakeFrustumMatrix(float left, float right, float bottom, float top, float nearPlane, float farPlane,
                       Matrix4& out);
// The orthographic matrix of glOrtho into out; OpenGL's current matrix is multiplied by it.
void MakeOrthoMatrix(float left, float right, float bottom, float top, float nearPlane, float farPlane,
                     Matrix4& out);
// The look-at view matrix into out (a zero axis stays zero); loaded into OpenGL's current matrix.
void MakeLookAtMatrix(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ, float upX,
                      float upY, float upZ, Matrix4& out);
// The CPU halves of the two above, for tests and the camera alone.
Matrix4 FrustumMatrix(float left, float right, float bottom, float top, float nearPlane, float farPlane);
Matrix4 OrthoMatrix(float left, float right, float bottom, float top, float nearPlane, float farPlane);
Matrix4 LookAtMatrix(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ, float upX,
                     float upY, float upZ);

// True when the object's compile status (compile set) or link status is non-zero; otherwise
// its info log goes to the callback and the answer is false.
bool CheckShaderStatus(uint32_t handle, bool compile, ShaderMessageCallback callback);
// Set once "No OpenGL 2.0 Shader Support" has been reported; it is reported once per run.
extern int gShaderSupportReported;

// Line loops of one icosahedron face subdivided depth times, projected onto the sphere.
void DrawSubdividedTriangle(const Vector3& centre, float radius, const Vector3& a, const Vector3& b,
                            const Vector3& c, int depth);
