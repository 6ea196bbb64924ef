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
    ASSERT_TRUE(SetEnvVariable("RUCKUS_TEST_VAR", nullptr));
    EXPECT_EQ(GetEnvVariable("RUCKUS_TEST_VAR"), std::nullopt);
}

TEST(EnvironmentTest, RefusesBadNames)
{
    EXPECT_FALSE(SetEnvVariable("", "x"));
    EXPECT_FALSE(SetEnvVariable("A=B", "x"));
    EXPECT_FALSE(SetEnvVariable(nullptr, "x"));
    EXPECT_EQ(GetEnvVariable(nullptr), std::nullopt);
}

TEST(TempFolderTest, TempThenTmpdirThenSlashTmp)
{
    SavedEnv temp("TEMP"), tmpdir("TMPDIR");
    struct Case { const char* temp; const char* tmpdir; const char* folder; };
    const Case cases[] = {
        {"/a/temp", "/b/tmpdir", "/a/temp/"},
        {"/a/temp/", nullptr, "/a/temp/"},
        {nullptr, "/b/tmpdir", "/b/tmpdir/"},
        {"", "/b/tmpdir", "/b/tmpdir/"},
        {nullptr, nullptr, "/tmp/"},
        {"", "", "/tmp/"},
    };
    for (const Case& c : cases) {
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
    EXPECT_FALSE(SetCurrentFolder("/no/such/folder/here"));
    EXPECT_FALSE(SetCurrentFolder(nullptr));
    EXPECT_EQ(GetCurrentFolder(), "/");
    ASSERT_TRUE(SetCurrentFolder(before.c_str()));
    EXPECT_EQ(GetCurrentFolder(), before);
}

// The heap set-up runs once; whatever it answered, the heap serves large blocks as before.
TEST(LargePageHeapTest, AnswersOnceAndTheHeapStillServesLargeBlocks)
{
    bool first = BackHeapWithLargePages(size_t{64} << 20);
    EXPECT_EQ(BackHeapWithLargePages(size_t{64} << 20), first);
    for (size_t bytes : {size_t{1} << 20, size_t{20} << 20}) {
        auto* block = static_cast<unsigned char*>(std::malloc(bytes));
        ASSERT_NE(block, nullptr);
        block[0] = 1;
        block[bytes - 1] = 2;
        EXPECT_EQ(block[0] + block[bytes - 1], 3);
        std::free(block);
    }
}

}  // namespace
