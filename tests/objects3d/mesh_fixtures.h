// Test helpers for meshes: vertices, markers, frames, and a recorder of OpenGL deletes that
// stands in for a window with a current context.
#pragma once
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "platform/testing/fake_window.h"
#include "render2d/renderer.h"
#include "objects3d/objects3d.h"
#include "platform/gl.h"

inline MeshVertex MakeVertex(float x, float y, float z, uint32_t colour = 0x00FFFFFF, float u = 0.0f, float v = 0.0f)
{
    MeshVertex m;
    m.position[0] = x;
    m.position[1] = y;
    m.position[2] = z;
    m.colour = colour;
    m.u = u;
    m.v = v;
    return m;
}

inline MeshVertex Marker(uint32_t group) { return MakeVertex(0, 0, 0, group); }

// Appends a frame holding the vertices.
inline MeshFrame& AddFrame(MeshObject& mesh, std::initializer_list<MeshVertex> vertices)
{
    mesh.frames.Append(MeshFrame());
    MeshFrame& frame = mesh.frames[mesh.frames.count - 1];
    for (const MeshVertex& v : vertices) frame.source.Append(v);
    return frame;
}

inline void ExpectPosition(const MeshVertex& v, float x, float y, float z)
{
    EXPECT_EQ(v.position[0], x);
    EXPECT_EQ(v.position[1], y);
    EXPECT_EQ(v.position[2], z);
}

// While alive: a fake window layer with a current context (unless asked otherwise) makes deletes
// reach the recording entry points; everything is put back at the end.
class GlDeleteRecorder {
public:
    static inline std::vector<GLuint> buffers;
    static inline std::vector<GLuint> textures;
    static inline std::vector<GLhandleARB> shaderObjects;

    explicit GlDeleteRecorder(bool contextCurrent = true) : context_(contextCurrent)
    {
        buffers.clear();
        textures.clear();
        shaderObjects.clear();
        savedExtensions_ = gGlExtensions;
        savedDeleteTextures_ = gGl.DeleteTextures;
        savedRenderer_ = gOpenGLRainbows;
        gGlExtensions.glDeleteBuffersARB = [](GLsizei n, const GLuint* names) {
            buffers.insert(buffers.end(), names, names + n);
        };
        gGlExtensions.glDeleteObjectARB = [](GLhandleARB h) { shaderObjects.push_back(h); };
        gGl.DeleteTextures = [](GLsizei n, const GLuint* names) { textures.insert(textures.end(), names, names + n); };
        renderer_ = new OpenGLRainbows();
        gOpenGLRainbows = renderer_;
    }
    ~GlDeleteRecorder()
    {
        gOpenGLRainbows = savedRenderer_;
        delete renderer_;
        gGl.DeleteTextures = savedDeleteTextures_;
        gGlExtensions = savedExtensions_;
    }
    GlDeleteRecorder(const GlDeleteRecorder&) = delete;
    GlDeleteRecorder& operator=(const GlDeleteRecorder&) = delete;

private:
    ScopedFakeContext context_;  // the window layer answers whether a context is current
    OpenGLRainbows* renderer_ = nullptr;
    OpenGLRainbows* savedRenderer_ = nullptr;
    GlExtensionPointers savedExtensions_{};
    void (*savedDeleteTextures_)(GLsizei, const GLuint*) = nullptr;
};
