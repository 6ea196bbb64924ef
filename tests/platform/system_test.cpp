// Process services: folders and the environment.
#include "platform/system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/test_support.h"

namespace {

TEST(EnvironmentTest, SetThenGet)
{
    SavedEnv saved("RUCKUS_TEST_VAR");
    ASSERT_TRUE(SetEnvVariable("RUCKUS_TEST_VAR", "value 1"));
    EXPECT_EQ(GetEnvVariable("RUCKUS_TEST_VAR"), "value 1");
    // A null value unsets the variable, so the read gives nullopt rather than an empty string.
    ASSERT_TRUE(SetEnvVariable("RUCKUS_TEST_VAR", nullptr));
    EXPECT_EQ(GetEnvVariable("RUCKUS_TEST_VAR"), std::nullopt);
}

TEST(EnvironmentTest, RefusesBadNames)
{
    // Empty names, names holding '=', and null names are refused; a null name also reads as unset.
    EXPECT_FALSE(SetEnvVariable("", "x"));
    EXPECT_FALSE(SetEnvVariable("A=B", "x"));
    EXPECT_FALSE(SetEnvVariable(nullptr, "x"));
    EXPECT_EQ(GetEnvVariable(nullptr), std::nullopt);
}

TEST(TempFolderTest, TempThenTmpdirThenSlashTmp)
{
    SavedEnv temp("TEMP"), tmpdir("TMPDIR");
    struct Case { const char* temp; const char* tmpdir; const char* folder; };
    // TEMP wins when set and non-empty, otherwise TMPDIR, otherwise /tmp. An empty value counts as
    // unset, and exactly one trailing '/' is ensured.
    const Case cases[] = {
        {"/a/temp", "/b/tmpdir", "/a/temp/"},
        {"/a/temp/", nullptr, "/a/temp/"},
        {nullptr, "/b/tmpdir", "/b/tmpdir/"},
        {"", "/b/tmpdir", "/b/tmpdir/"},
        {nullptr, nullptr, "/tmp/"},
        {"", "", "/tmp/"},
    };
    for (const Case& c : cases) {
        // A null value unsets the variable, so each row starts from only its own two settings.
        SetEnvVariable("TEMP", c.temp);
        SetEnvVariable("TMPDIR", c.tmpdir);
        EXPECT_EQ(GetTempFolder(), c.folder)
            << (c.temp ? c.temp : "(unset)") << ", " << (c.tmpdir ? c.tmpdir : "(unset)");
    }
}

TEST(FolderTest, ExecutableFolderHoldsThisProgram)
{
    std::string folder = GetExecutableFolder();
    ASSERT_FALSE(folder.empty());
    // Unlike GetTempFolder, the executable folder has no trailing '/'.
    EXPECT_NE(folder.back(), '/');
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(self.parent_path().string(), folder);
}

TEST(FolderTest, CurrentFolderChanges)
{
    std::string before = GetCurrentFolder();
    ASSERT_FALSE(before.empty());
    ASSERT_TRUE(SetCurrentFolder("/"));
    EXPECT_EQ(GetCurrentFolder(), "/");
    // A failed change, or a null path, leaves the current folder where it was.
    EXPECT_FALSE(SetCurrentFolder("/no/such/folder/here"));
    EXPECT_FALSE(SetCurrentFolder(nullptr));
    EXPECT_EQ(GetCurrentFolder(), "/");
    // Restoring the start folder keeps later tests running where they began.
    ASSERT_TRUE(SetCurrentFolder(before.c_str()));
    EXPECT_EQ(GetCurrentFolder(), before);
}

}  // namespace
