// The 255 shader slots: loading from files or memory files, compiling and linking with the
// ARB shader-object entry points, and the uniform and attribute setters.
#include <cstring>
#include <vector>

#include "render2d/renderer.h"
#include "core/basic_string.h"
#include "files/file_channels.h"
#include "objects3d/objects3d.h"
#include "platform/gl.h"
#include "render3d/scene3d.h"

// LoadShader sets this only when a callback is given, so a call without a callback leaves the
// message for a later caller that has one.
int gShaderSupportReported = 0;

namespace {

// Longest source name read; longer names cannot be read.
constexpr size_t SOURCE_NAME_LIMIT = 1023;

void Tell(ShaderMessageCallback callback, const char* text)
{
    // Every report goes through here, so a null callback silences the info logs and the failure
    // lines alike.
    if (callback) callback(BasicString(text));
}

// The whole source, NUL-terminated; false when the name cannot be read.
bool ReadShaderSource(const char* name, std::vector<char>& text)
{
    // Null, empty or over-long names fail before any file is opened, and CompileStage then treats
    // the stage as not run.
    if (!name || !*name || std::strlen(name) > SOURCE_NAME_LIMIT) return false;
    ReadSource source;
    if (!source.Open(name)) return false;
    // A negative size counts as 0, so the buffer always holds at least the terminator and an empty
    // source reads as an empty string.
    int size = source.size > 0 ? source.size : 0;
    text.assign(static_cast<size_t>(size) + 1, '\0');
    int delivered = 0;
    if (size > 0 && !source.Read(text.data(), size, &delivered)) return false;
    // The string ends after the bytes actually delivered: a 100-byte source that delivers 80 gives
    // 80 characters, and the rest were already zeroed by assign.
    text[static_cast<size_t>(size > 0 ? delivered : 0)] = '\0';
    return true;
}

// One stage: read, create, compile, check. Returns the compile status; unread sources leave
// the handle 0 and report nothing. ran tells whether the stage got as far as compiling.
bool CompileStage(const char* file, GLenum type, uint32_t& handle, const char* failure,
                  ShaderMessageCallback callback, bool& ran)
{
    // ran is cleared first, so a value left from an earlier stage cannot carry over when this read
    // fails.
    ran = false;
    std::vector<char> text;
    if (!ReadShaderSource(file, text)) return false;
    const GlExtensionPointers& gl = gGlExtensions;
    // The object is stored in the slot before compiling, so a failed compile still leaves it there
    // for DeleteShaderSlot to remove.
    handle = gl.glCreateShaderObjectARB(type);
    const GLcharARB* strings[1] = {text.data()};
    // Without glShaderSourceARB the object compiles with no source, and the status check decides;
    // the null lengths array means the string is read up to its NUL.
    if (gl.glShaderSourceARB) gl.glShaderSourceARB(handle, 1, strings, nullptr);
    gl.glCompileShaderARB(handle);
    ran = true;
    bool ok = CheckShaderStatus(handle, true, callback);
    // The stage's failure line follows the info log that CheckShaderStatus has already reported.
    if (!ok) Tell(callback, failure);
    return ok;
}

}  // namespace

bool CheckShaderStatus(uint32_t handle, bool compile, ShaderMessageCallback callback)
{
    const GlExtensionPointers& gl = gGlExtensions;
    // With no query entry point nothing can be checked, so the answer is false and nothing is
    // reported.
    if (!gl.glGetObjectParameterivARB) return false;
    GLint status = 0;
    gl.glGetObjectParameterivARB(handle, compile ? GL_OBJECT_COMPILE_STATUS_ARB : GL_OBJECT_LINK_STATUS_ARB, &status);
    if (status != 0) return true;
    GLint length = 0;
    gl.glGetObjectParameterivARB(handle, GL_OBJECT_INFO_LOG_LENGTH_ARB, &length);
    // A zero or negative log length still gives a one-byte buffer, so the callback receives an
    // empty string.
    std::vector<GLcharARB> log(static_cast<size_t>(length > 0 ? length : 0) + 1, '\0');
    if (length > 0 && gl.glGetInfoLogARB) {
        GLsizei written = 0;  // the log stays NUL-terminated: the buffer is one longer
        gl.glGetInfoLogARB(handle, length, &written, log.data());
    }
    Tell(callback, log.data());
    return false;
}

bool Rainbows3D::LoadShader(int slot, const char* vertexFile, const char* fragmentFile, ShaderMessageCallback callback)
{
    // The unsigned cast rejects negatives too: slot -1 wraps to a huge value and fails the same
    // bound as SHADER_SLOT_COUNT.
    if (static_cast<unsigned>(slot) >= static_cast<unsigned>(SHADER_SLOT_COUNT)) return false;
    const GlExtensionPointers& gl = gGlExtensions;
    // Any of these three missing ends the load before the slot is touched.
    if (!gl.glCreateShaderObjectARB || !gl.glCompileShaderARB || !gl.glLinkProgramARB) {
        if (callback && !gShaderSupportReported) {
            gShaderSupportReported = 1;
            Tell(callback, "No OpenGL 2.0 Shader Support");
        }
        return false;
    }
    // The slot's previous objects go first, so a failed load leaves the slot without its old
    // program.
    DeleteShaderSlot(slot);
    ShaderSlot& s = shaders[slot];
    bool result = false, ran = false;
    bool stage = CompileStage(vertexFile, GL_VERTEX_SHADER_ARB, s.vertexShader, "vertex shader failed", callback, ran);
    // When both stages ran, the fragment stage's status is the one kept; a stage whose source was
    // not read leaves result unchanged.
    if (ran) result = stage;
    stage = CompileStage(fragmentFile, GL_FRAGMENT_SHADER_ARB, s.fragmentShader, "fragment shader failed", callback, ran);
    if (ran) result = stage;
    // The link is skipped unless the kept status is true, at least one shader object exists and a
    // program can be created.
    if (!result || (!s.vertexShader && !s.fragmentShader) || !gl.glCreateProgramObjectARB) return false;
    s.program = gl.glCreateProgramObjectARB();
    // Without glAttachObjectARB the program is linked with nothing attached, and the link status
    // check decides.
    if (gl.glAttachObjectARB) {
        if (s.vertexShader) gl.glAttachObjectARB(s.program, s.vertexShader);
        if (s.fragmentShader) gl.glAttachObjectARB(s.program, s.fragmentShader);
    }
    gl.glLinkProgramARB(s.program);
    bool linked = CheckShaderStatus(s.program, false, callback);
    if (!linked) Tell(callback, "link shader failed");
    return linked;
}

// The location of a uniform of the current slot's program, or -1 when there is nothing to
// set: no lookup entry point, no slot current, or an unknown name (reported).
GLint Rainbows3D::UniformLocation(const char* name, ShaderMessageCallback callback) const
{
    const GlExtensionPointers& gl = gGlExtensions;
    // Without the lookup entry point, or with currentShader negative or past the last slot, the
    // answer is -1 and nothing is reported.
    if (!gl.glGetUniformLocationARB || static_cast<unsigned>(currentShader) >= static_cast<unsigned>(SHADER_SLOT_COUNT)) {
        return -1;
    }
    GLint location = gl.glGetUniformLocationARB(shaders[currentShader].program, name);
    // -1 is OpenGL's answer for a name that is unknown or not active, and it is reported as a
    // header line followed by the name.
    if (location == -1) {
        Tell(callback, "undefined uniform:");
        Tell(callback, name);
    }
    return location;
}

void Rainbows3D::SetUniformFloat(const char* name, float value, ShaderMessageCallback callback)
{
    GLint location = UniformLocation(name, callback);
    // The location comes from the current slot's program, while glUniform1fARB writes to the
    // program in use, so both must be the same program for the value to land.
    if (location != -1 && gGlExtensions.glUniform1fARB) gGlExtensions.glUniform1fARB(location, value);
}

void Rainbows3D::SetUniformInt(const char* name, int value, ShaderMessageCallback callback)
{
    GLint location = UniformLocation(name, callback);
    if (location != -1 && gGlExtensions.glUniform1iARB) gGlExtensions.glUniform1iARB(location, value);
}

void Rainbows3D::SetAttributeFloat(const char* name, float value, ShaderMessageCallback callback)
{
    const GlExtensionPointers& gl = gGlExtensions;
    // glUseProgramObjectARB must be present even though it is not called here.
    if (!gl.glUseProgramObjectARB || static_cast<unsigned>(currentShader) >= static_cast<unsigned>(SHADER_SLOT_COUNT)) return;
    if (!gl.glGetAttribLocationARB) return;
    GLint location = gl.glGetAttribLocationARB(shaders[currentShader].program, name);
    if (location < 0) {
        Tell(callback, "undefined attrib:");
        Tell(callback, name);
        return;
    }
    // The value is set as a constant generic attribute on that index.
    if (gl.glVertexAttrib1fARB) gl.glVertexAttrib1fARB(static_cast<GLuint>(location), value);
}

void Rainbows3D::DeleteShaderSlot(int slot)
{
    if (static_cast<unsigned>(slot) >= static_cast<unsigned>(SHADER_SLOT_COUNT)) return;
    // Without the delete entry point the slot and its handles are left as they are.
    if (!gGlExtensions.glDeleteObjectARB) return;
    ShaderSlot& s = shaders[slot];
    DeleteGlShaderObject(s.program);
    DeleteGlShaderObject(s.vertexShader);
    DeleteGlShaderObject(s.fragmentShader);
}
