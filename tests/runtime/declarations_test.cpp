// DLL declarations against a small shared library the tests build (libdecl_fixture.so,
// beside this test program), with the error log in a temporary folder of the test's own.
#include "runtime/declarations.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/error_log.h"
#include "platform/debugger.h"
#include "platform/system.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using AddFn = int (*)(int, int);
using TwiceFn = int (*)(int);

class DeclarationsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Pointing TEMP at the scratch folder makes RestartErrorLog start ErrorLog.txt there, so
        // each test reads only its own log.
        SetEnvVariable("TEMP", dir_.c_str());
        RestartErrorLog();
    }
    void TearDown() override
    {
        // Emptying the table keeps one test's declarations and loaded modules out of the next.
        FreeDeclareTable();
        ForceDebuggerAttached(false);
    }
    // The log after its "Start new log...\n".
    std::string LogLines() const
    {
        std::string log = ReadFileBytes(dir_ / "ErrorLog.txt");
        const std::string head = "Start new log...\n";
        EXPECT_EQ(log.substr(0, head.size()), head);
        // std::min keeps substr in range when the log is shorter than its header; the EXPECT above
        // has already reported that case.
        return log.substr(std::min(head.size(), log.size()));
    }

    ScratchFolder scratch_;
    // dir_ is built from scratch_, so scratch_ must stay declared above it.
    const fs::path dir_ = scratch_.path();
    SavedEnv savedTemp_{"TEMP"};
};

TEST_F(DeclarationsTest, DeclaredFunctionIsCallable)
{
    AddFn add2 = nullptr;
    RegisterDeclare("decl_fixture", "Add2", reinterpret_cast<void**>(&add2));
    ResolveAllDeclares();
    ASSERT_NE(add2, nullptr);
    EXPECT_EQ(add2(2, 3), 5);
    // One resolve pass writes the "Delay load DLLs" line, and a clean run adds nothing after it.
    EXPECT_EQ(LogLines(), "Delay load DLLs\n");
}

TEST_F(DeclarationsTest, NamesDifferingInCaseLoadTheModuleOnce)
{
    AddFn add2 = nullptr;
    TwiceFn twice = nullptr;
    RegisterDeclare("Decl_Fixture", "Add2", reinterpret_cast<void**>(&add2));
    RegisterDeclare("DECL_FIXTURE", "Twice", reinterpret_cast<void**>(&twice));
    ResolveAllDeclares();
    ASSERT_NE(add2, nullptr);
    ASSERT_NE(twice, nullptr);
    EXPECT_EQ(add2(40, 2), 42);
    EXPECT_EQ(twice(21), 42);

    const DeclareTable& table = GetDeclareTable();
    ASSERT_EQ(table.modules.count, 1);
    ASSERT_EQ(table.moduleNames.count, 1);
    // Module names are lowercased, so both spellings share the single entry "decl_fixture".
    EXPECT_STREQ(table.moduleNames[0].c_str(), "decl_fixture");
    EXPECT_EQ(table.entries.count, 2);
    EXPECT_EQ(LogLines(), "Delay load DLLs\n");
}

TEST_F(DeclarationsTest, MissingModuleIsLoggedForEveryDeclaration)
{
    // Each slot points at itself, so clearing it to null is visible.
    void* first = &first;
    void* second = &second;
    RegisterDeclare("No_Such_Module", "Add2", &first);
    RegisterDeclare("no_such_module", "Twice", &second);
    EXPECT_EQ(first, nullptr);  // registration clears the slot
    ResolveAllDeclares();
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(GetDeclareTable().modules.count, 0);
    EXPECT_EQ(LogLines(), "Delay load DLLs\n"
                          "DECLARE module not found: no_such_module\n"
                          "DECLARE module not found: no_such_module\n");
}

TEST_F(DeclarationsTest, EntryNamesAreCaseSensitive)
{
    void* slot = nullptr;
    AddFn add2 = nullptr;
    RegisterDeclare("decl_fixture", "add2", &slot);
    RegisterDeclare("decl_fixture", "Add2", reinterpret_cast<void**>(&add2));
    ResolveAllDeclares();
    EXPECT_EQ(slot, nullptr);
    EXPECT_NE(add2, nullptr);
    EXPECT_EQ(GetDeclareTable().modules.count, 1);  // the module stays loaded
    // Only the entry with the matching case resolves, and the miss is logged under the name as
    // given.
    EXPECT_EQ(LogLines(), "Delay load DLLs\nDECLARE entry not found: add2\n");
}

TEST_F(DeclarationsTest, NoDeclarationsNoLogLine)
{
    ResolveAllDeclares();
    // With nothing registered, not even the "Delay load DLLs" line is written.
    EXPECT_EQ(LogLines(), "");
}

TEST_F(DeclarationsTest, AttachedDebuggerGetsEachMessage)
{
    ForceDebuggerAttached(true);
    void* slot = nullptr;
    void* entry = nullptr;
    RegisterDeclare("GONE", "Add2", &slot);
    RegisterDeclare("decl_fixture", "Missing", &entry);
    ResolveAllDeclares();
    // Each log message also goes to the debugger, with the "TX" prefix.
    EXPECT_EQ(CapturedDebuggerTexts(), (std::vector<std::string>{"TXDECLARE module not found: gone\n",
                                                                  "TXDECLARE entry not found: Missing\n"}));
    EXPECT_EQ(LogLines(), "Delay load DLLs\nDECLARE module not found: gone\nDECLARE entry not found: Missing\n");
}

TEST_F(DeclarationsTest, LongNamesAreLoggedWhole)
{
    std::string module(300, 'M');
    std::string entry(400, 'e');
    void* a = nullptr;
    void* b = nullptr;
    RegisterDeclare(module.c_str(), "Add2", &a);
    RegisterDeclare("decl_fixture", entry.c_str(), &b);
    ResolveAllDeclares();
    // Nothing is cut off: the 300-letter module comes back in lowercase and the 400-letter entry
    // as it was given.
    EXPECT_EQ(LogLines(), "Delay load DLLs\nDECLARE module not found: " + std::string(300, 'm') +
                              "\nDECLARE entry not found: " + entry + "\n");
}

TEST_F(DeclarationsTest, PathsWithBackslashesAndDllNames)
{
    // A copy under another name: "<dir>\FIXTURE.DLL" is tried as "<dir>/FIXTURE.so", which
    // matches "Fixture.so" regardless of case.
    fs::copy_file(RUCKUS_DECL_FIXTURE, dir_ / "Fixture.so");
    // Backslashes replace the slashes, so the name reads as a Windows path.
    std::string windowsPath = (dir_ / "FIXTURE.DLL").string();
    for (char& c : windowsPath) {
        if (c == '/') c = '\\';
    }
    std::string exactPath = RUCKUS_DECL_FIXTURE;
    AddFn viaDll = nullptr;
    TwiceFn viaPath = nullptr;
    RegisterDeclare(windowsPath.c_str(), "Add2", reinterpret_cast<void**>(&viaDll));
    RegisterDeclare(exactPath.c_str(), "Twice", reinterpret_cast<void**>(&viaPath));
    ResolveAllDeclares();
    ASSERT_NE(viaDll, nullptr);
    ASSERT_NE(viaPath, nullptr);
    EXPECT_EQ(viaDll(1, 1), 2);
    EXPECT_EQ(viaPath(4), 8);
    // The two names load the same library, yet each gets its own entry in the table.
    EXPECT_EQ(GetDeclareTable().modules.count, 2);  // two names, two table entries
    EXPECT_EQ(LogLines(), "Delay load DLLs\n");
}

TEST_F(DeclarationsTest, ResolveDeclareDirectly)
{
    AddFn add2 = nullptr;
    // ResolveDeclare fills the slot at once.
    ResolveDeclare("decl_fixture", "Add2", reinterpret_cast<void**>(&add2));
    ASSERT_NE(add2, nullptr);
    EXPECT_EQ(add2(-1, 1), 0);
    EXPECT_EQ(GetDeclareTable().entries.count, 0);  // resolving registers nothing
    EXPECT_EQ(LogLines(), "");                      // the log line belongs to ResolveAllDeclares
}

TEST_F(DeclarationsTest, NullArgumentsAreIgnored)
{
    void* slot = &slot;
    // A null module still clears the slot but registers nothing.
    RegisterDeclare(nullptr, "Add2", &slot);
    EXPECT_EQ(slot, nullptr);
    RegisterDeclare("decl_fixture", nullptr, &slot);
    RegisterDeclare("decl_fixture", "Add2", nullptr);
    EXPECT_EQ(GetDeclareTable().entries.count, 0);
    ResolveDeclare(nullptr, "Add2", &slot);
    ResolveDeclare("decl_fixture", "Add2", nullptr);
    // Null arguments leave the slot as it was: nothing is resolved and nothing is logged.
    EXPECT_EQ(slot, nullptr);
    ResolveAllDeclares();
    EXPECT_EQ(LogLines(), "");
}

TEST_F(DeclarationsTest, FreeForgetsEverything)
{
    AddFn add2 = nullptr;
    RegisterDeclare("decl_fixture", "Add2", reinterpret_cast<void**>(&add2));
    ResolveAllDeclares();
    FreeDeclareTable();
    const DeclareTable& table = GetDeclareTable();
    EXPECT_EQ(table.entries.count, 0);
    EXPECT_EQ(table.modules.count, 0);
    EXPECT_EQ(table.moduleNames.count, 0);
    FreeDeclareTable();  // twice is harmless
}

TEST(ModuleLoadNames, ByTable)
{
    using Names = std::vector<std::string>;
    struct Case {
        const char* module;
        Names names;
    };
    const Case cases[] = {
        {"foo", {"/opt/game/libfoo.so", "/opt/game/foo.so", "libfoo.so", "foo.so"}},
        {"Foo.DLL", {"/opt/game/Foo.DLL", "/opt/game/Foo.so", "Foo.DLL", "Foo.so"}},
        {"foo.dll", {"/opt/game/foo.dll", "/opt/game/foo.so", "foo.dll", "foo.so"}},
        {"libfoo.so.6", {"/opt/game/libfoo.so.6", "libfoo.so.6"}},
        {"plugins\\Foo.dll", {"plugins/Foo.dll", "plugins/Foo.so"}},
        {"/usr/lib/libz.so", {"/usr/lib/libz.so"}},
        {"sub/foo", {"sub/foo"}},
        {"foo.dllx", {"/opt/game/foo.dllx", "foo.dllx"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ModuleLoadNames(c.module, "/opt/game"), c.names) << c.module;
    EXPECT_EQ(ModuleLoadNames(nullptr, "/opt/game"), Names{});
    // The root folder "/" joins without a doubled slash, and an empty folder adds no
    // folder-prefixed names.
    EXPECT_EQ(ModuleLoadNames("foo", "/"), (Names{"/libfoo.so", "/foo.so", "libfoo.so", "foo.so"}));
    EXPECT_EQ(ModuleLoadNames("foo", ""), (Names{"libfoo.so", "foo.so"}));
}

}  // namespace
