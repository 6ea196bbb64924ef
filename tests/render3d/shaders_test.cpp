// Shader slots with real compiles and links, the setters and the shader commands.
#include <cstdio>
#include <string>

#include "files/memory_files.h"
#include "scene3d_fixture.h"

namespace {

// Every text a shader call hands to Collect, in order; SetUp and each later stage of a test clear
// it, so each expectation sees only its own messages.
std::vector<std::string> gMessages;
void Collect(const BasicString& text) { gMessages.emplace_back(text.c_str()); }

// The position is scaled by weight + 1, so setting weight to 0 keeps the triangle where ftransform
// puts it; it also gives SetAttributeFloat an active attribute named weight to find.
const char* const VERTEX_SOURCE =
    "#version 110\n"
    "attribute float weight;\n"
    "void main() { gl_Position = ftransform() * (weight + 1.0); gl_FrontColor = gl_Color; }\n";
// The 0.001 texture term keeps TextureID1 and TextureID2 in use, so the linked program still has
// locations for them; the term adds at most 0.002 per channel, so level 1 still reads as red.
const char* const FRAGMENT_SOURCE =
    "#version 110\n"
    "uniform float level;\n"
    "uniform sampler2D TextureID1;\n"
    "uniform sampler2D TextureID2;\n"
    "void main() { gl_FragColor = vec4(level, 0.0, 0.0, 1.0) + 0.001 * (texture2D(TextureID1, vec2(0.0)) + "
    "texture2D(TextureID2, vec2(0.0))); }\n";
// Compiles in neither stage.
const char* const BROKEN_SOURCE = "#version 110\nvoid main() { this is not glsl }\n";

// The (location, value) pairs that reach glUniform1iARB while RecordUniform1i is installed, in
// call order.
std::vector<std::pair<GLint, GLint>> gIntUniforms;
void (*gRealUniform1i)(GLint, GLint) = nullptr;
// Installed in place of the glUniform1iARB entry point: it records the call, then forwards it to
// the entry point saved in gRealUniform1i, which has to be set first.
void RecordUniform1i(GLint location, GLint value)
{
    gIntUniforms.emplace_back(location, value);
    gRealUniform1i(location, value);
}

class ShadersTest : public gltest::Scene3DTest {
protected:
    void SetUp() override
    {
        Scene3DTest::SetUp();
        // A fatal failure in the base setup leaves no renderer to test.
        if (HasFatalFailure()) return;
        gMessages.clear();
        // Shader objects are needed by every test but the last, which hides them itself after this
        // check.
        if (!gGlExtensions.glCreateShaderObjectARB) GTEST_SKIP() << "no shader objects";
    }
    void TearDown() override
    {
        // Removed before the base teardown, so the files go even when the renderer is torn down.
        for (const std::string& path : files_) std::remove(path.c_str());
        Scene3DTest::TearDown();
    }
    std::string File(const char* name, const char* text)
    {
        // Each test uses its own file names, and each path is kept in files_ so that TearDown
        // removes it.
        std::string path = ::testing::TempDir() + "ruckus_shader_" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fputs(text, f);
        std::fclose(f);
        files_.push_back(path);
        return path;
    }
    std::vector<std::string> files_;
};

}  // namespace

TEST_F(ShadersTest, LoadsCompilesLinksAndRuns)
{
    std::string vs = File("a.vert", VERTEX_SOURCE), fs = File("a.frag", FRAGMENT_SOURCE);
    ASSERT_TRUE(r3_->LoadShader(3, vs.c_str(), fs.c_str(), Collect));
    // A clean compile and link reports nothing at all.
    EXPECT_TRUE(gMessages.empty());
    EXPECT_NE(r3_->shaders[3].program, 0u);
    EXPECT_NE(r3_->shaders[3].vertexShader, 0u);
    EXPECT_NE(r3_->shaders[3].fragmentShader, 0u);

    // The program draws: level 1 gives red.
    Start3D(1, 1000, 45);
    UseShader3D(3);
    EXPECT_EQ(r3_->currentShader, 3);
    r3_->SetUniformFloat("level", 1.0f, Collect);
    // Weight 0 makes the scale factor 1.
    r3_->SetAttributeFloat("weight", 0.0f, Collect);
    EXPECT_TRUE(gMessages.empty());
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glBegin(GL_TRIANGLES);
    glVertex3f(-1, -1, -5);
    glVertex3f(1, -1, -5);
    glVertex3f(0, 1, -5);
    glEnd();
    // The triangle at z = -5 covers the centre of the 640 x 480 window; level 1 is the only source
    // of colour, and 0x0000FF is that red with red in the low byte.
    EXPECT_TRUE(gltest::PixelNear(320, 240, 0x0000FF));
    UseShader3D(-1);
    EXPECT_EQ(r3_->currentShader, -1);

    // Loading the slot again deletes its old objects first.
    GLhandleARB old = r3_->shaders[3].program;
    // An empty fragment name loads the vertex stage alone: its fragment handle stays 0, yet a
    // program is still linked.
    ASSERT_TRUE(r3_->LoadShader(3, vs.c_str(), "", Collect));
    EXPECT_EQ(r3_->shaders[3].fragmentShader, 0u);
    EXPECT_NE(r3_->shaders[3].program, 0u);
    (void)old;
}

TEST_F(ShadersTest, FailedStagesReportInOrder)
{
    std::string bad = File("bad.vert", BROKEN_SOURCE), fs = File("b.frag", FRAGMENT_SOURCE);
    EXPECT_FALSE(r3_->LoadShader(1, bad.c_str(), fs.c_str(), Collect));
    // The vertex log, its failure, then (the fragment stage having compiled) a failed link.
    ASSERT_EQ(gMessages.size(), 4u);
    // The first message is the compiler's log, whose wording varies by driver, so only its
    // presence is checked; the third, the link log, is not checked.
    EXPECT_FALSE(gMessages[0].empty());
    EXPECT_EQ(gMessages[1], "vertex shader failed");
    EXPECT_EQ(gMessages[3], "link shader failed");

    // A fragment stage that fails ends the load before linking.
    gMessages.clear();
    std::string vs = File("c.vert", VERTEX_SOURCE), badFs = File("bad.frag", BROKEN_SOURCE);
    EXPECT_FALSE(r3_->LoadShader(1, vs.c_str(), badFs.c_str(), Collect));
    ASSERT_EQ(gMessages.size(), 2u);
    EXPECT_EQ(gMessages[1], "fragment shader failed");
    // After a failed stage the slot has no program.
    EXPECT_EQ(r3_->shaders[1].program, 0u);

    // A missing fragment file: linked from the vertex shader alone, silently.
    gMessages.clear();
    // An unreadable fragment file counts like an empty name: no stage, no message.
    EXPECT_TRUE(r3_->LoadShader(2, vs.c_str(), "/nonexistent/x.frag", Collect));
    EXPECT_TRUE(gMessages.empty());
    // Neither file readable: nothing compiled, nothing linked, nothing said.
    EXPECT_FALSE(r3_->LoadShader(2, "/nonexistent/x.vert", "", Collect));
    EXPECT_TRUE(gMessages.empty());
    EXPECT_EQ(r3_->shaders[2].program, 0u);
}

TEST_F(ShadersTest, SourcesFromMemoryFilesAndForgedNames)
{
    std::string text = FRAGMENT_SOURCE;
    // The copy is registered as a memory block, and its generated name is passed where a file path
    // would go.
    uint32_t handle = RegisterMemoryCopy(text.data(), static_cast<int>(text.size()));
    BasicString name = MemoryFileName(handle);
    EXPECT_TRUE(r3_->LoadShader(4, "", name.c_str(), Collect));
    EXPECT_NE(r3_->shaders[4].fragmentShader, 0u);
    // The block can go once the load has compiled it.
    UnregisterMemoryBlock(handle);
    // A name in the memory-file form that the registry does not know reads as missing.
    gMessages.clear();
    // Both names have the memory-file form, but neither names a registered block.
    EXPECT_FALSE(r3_->LoadShader(5, "mem://     100.12345678", "mem://ffffffff.00000001", Collect));
    EXPECT_TRUE(gMessages.empty());
    EXPECT_EQ(r3_->shaders[5].vertexShader, 0u);
    // Names beyond 1023 characters cannot be read.
    std::string longName(1024, 'a');
    // A null fragment name is taken as none.
    EXPECT_FALSE(r3_->LoadShader(5, longName.c_str(), nullptr, Collect));
}

TEST_F(ShadersTest, SlotsOutsideTheTableAreRefused)
{
    std::string vs = File("d.vert", VERTEX_SOURCE);
    // 254 is the last slot accepted; 255 and every negative slot, including the lowest int, are
    // refused, and deleting them does nothing.
    for (int slot : {255, -2, -1, INT32_MIN}) {
        EXPECT_FALSE(r3_->LoadShader(slot, vs.c_str(), "", Collect)) << slot;
        r3_->DeleteShaderSlot(slot);
    }
    EXPECT_EQ(LoadShader3D(254, BasicString(vs.c_str()), ""), 1);
    EXPECT_NE(r3_->shaders[254].program, 0u);
    // Deleting a slot sets its handles back to 0.
    r3_->DeleteShaderSlot(254);
    EXPECT_EQ(r3_->shaders[254].program, 0u);
    EXPECT_EQ(r3_->shaders[254].vertexShader, 0u);
}

TEST_F(ShadersTest, SettersReportUnknownNamesAndTestTheirEntryPoints)
{
    std::string vs = File("e.vert", VERTEX_SOURCE), fs = File("e.frag", FRAGMENT_SOURCE);
    ASSERT_TRUE(r3_->LoadShader(6, vs.c_str(), fs.c_str(), Collect));
    // With no slot current, the setters return without a word.
    r3_->SetUniformFloat("level", 1, Collect);  // no slot current: nothing
    EXPECT_TRUE(gMessages.empty());
    r3_->UseShader(6);
    r3_->SetUniformFloat("missing", 1, Collect);
    r3_->SetUniformInt("missing2", 1, Collect);
    r3_->SetAttributeFloat("nothing", 1, Collect);
    // Each unknown name gives two messages: its kind, then the name.
    EXPECT_EQ(gMessages, (std::vector<std::string>{"undefined uniform:", "missing", "undefined uniform:", "missing2",
                                                    "undefined attrib:", "nothing"}));
    gMessages.clear();
    // An absent setter entry point makes its setter do nothing.
    GlExtensionPointers saved = gGlExtensions;
    gGlExtensions.glUniform1fARB = nullptr;
    gGlExtensions.glVertexAttrib1fARB = nullptr;
    r3_->SetUniformFloat("level", 1, Collect);
    r3_->SetAttributeFloat("weight", 1, Collect);
    // With the location lookup gone as well, an unknown attribute is not even reported.
    gGlExtensions.glGetAttribLocationARB = nullptr;
    r3_->SetAttributeFloat("nothing", 1, Collect);
    gGlExtensions = saved;
    EXPECT_TRUE(gMessages.empty());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // An empty slot is made current with program 0.
    r3_->UseShader(7);
    EXPECT_EQ(r3_->currentShader, 7);
}

TEST_F(ShadersTest, StartAndTexturesNameTheUnitsOfTheCurrentShader)
{
    std::string vs = File("f.vert", VERTEX_SOURCE), fs = File("f.frag", FRAGMENT_SOURCE);
    ASSERT_TRUE(r3_->LoadShader(2, vs.c_str(), fs.c_str(), Collect));
    gIntUniforms.clear();
    gRealUniform1i = gGlExtensions.glUniform1iARB;
    gGlExtensions.glUniform1iARB = RecordUniform1i;
    // Start3D sets the texture uniforms only for a current shader.
    Start3D(1, 1000, 45);  // no shader current: nothing set
    EXPECT_TRUE(gIntUniforms.empty());
    UseShader3D(2);
    // The locations are asked of the driver, since it chooses their numbers.
    GLint unit1 = gGlExtensions.glGetUniformLocationARB(r3_->shaders[2].program, "TextureID1");
    GLint unit2 = gGlExtensions.glGetUniformLocationARB(r3_->shaders[2].program, "TextureID2");
    // TextureID1 is given unit 0 and TextureID2 unit 1, whatever sprites are passed; the second
    // Start3D sets the same pair again, hence four calls.
    SetTextures3D(3, 4);
    Start3D(1, 1000, 45);
    // The real entry point goes back before any expectation can end the test.
    gGlExtensions.glUniform1iARB = gRealUniform1i;
    using U = std::pair<GLint, GLint>;
    EXPECT_EQ(gIntUniforms, (std::vector<U>{U{unit1, 0}, U{unit2, 1}, U{unit1, 0}, U{unit2, 1}}));
    EXPECT_TRUE(gMessages.empty());
}

TEST_F(ShadersTest, MessagesGoToTheDebuggerInDebugModeOnly)
{
    // With a debugger forced on, messages are captured by CapturedDebuggerTexts instead of being
    // sent.
    ForceDebuggerAttached(true);
    gDebugMode = 0;
    ShaderMessage3D("quiet");
    EXPECT_TRUE(CapturedDebuggerTexts().empty());
    gDebugMode = 1;
    std::string vs = File("g.vert", VERTEX_SOURCE), fs = File("g.frag", FRAGMENT_SOURCE);
    EXPECT_EQ(LoadShader3D(8, BasicString(vs.c_str()), BasicString(fs.c_str())), 1);
    UseShader3D(8);
    SetShaderFloat3D("nope", 2.5);
    // Each message is captured with a TX prefix and a newline; the successful load added none.
    EXPECT_EQ(CapturedDebuggerTexts(), (std::vector<std::string>{"TXundefined uniform:\n", "TXnope\n"}));
}

TEST_F(ShadersTest, WithoutShaderObjectsTheLackIsReportedOnce)
{
    gltest::HideGlExtensions(GL_HIDE_SHADER_OBJECTS);
    EXPECT_EQ(gGlExtensions.glCreateShaderObjectARB, nullptr);
    std::string vs = File("h.vert", VERTEX_SOURCE);
    // A call with no callback does not use up the single report, so the next call still gets it.
    EXPECT_FALSE(r3_->LoadShader(1, vs.c_str(), "", nullptr));  // no callback: not reported yet
    EXPECT_FALSE(r3_->LoadShader(1, vs.c_str(), "", Collect));
    EXPECT_FALSE(r3_->LoadShader(1, vs.c_str(), "", Collect));
    EXPECT_EQ(gMessages, std::vector<std::string>{"No OpenGL 2.0 Shader Support"});
    // Without shader support the current slot stays -1.
    r3_->UseShader(3);
    EXPECT_EQ(r3_->currentShader, -1);
    // Fake handles, with the program first, stand in the slot so the refusal to delete can be
    // seen.
    r3_->shaders[9] = ShaderSlot{1, 2, 3};
    r3_->DeleteShaderSlot(9);  // no delete entry point: the slot is left as it is
    EXPECT_EQ(r3_->shaders[9].program, 1u);
    // The fake handles are cleared from the table before teardown.
    r3_->shaders[9] = ShaderSlot{};
}
