// QuerySystemInfo's keys and the environment commands.
#include "runtime/system_info.h"

#include <gtest/gtest.h>

#include "core/runtime_services.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/sysinfo.h"
#include "platform/system.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// The GL extension query as the only entry of the services record but the exit step.
void UseGlQuery(int (*query)(const char* name))
{
    // As in the process tests, only the exit step is carried over and every other service entry is
    // empty.
    RuntimeServices services{};
    services.exitProgram = Services().exitProgram;
    services.glExtension = query;
    RegisterRuntimeServices(services);
}

// The key sits in a named BasicString because QuerySystemInfo upper-cases its argument in place.
// The answer is copied into a std::string.
std::string Ask(const char* key)
{
    BasicString k(key);
    return QuerySystemInfo(k).c_str();
}

TEST(SystemInfoTest, DeviceKey)
{
    BasicString key("device");
    EXPECT_STREQ(QuerySystemInfo(key).c_str(), "DESKTOP");
    EXPECT_STREQ(key.c_str(), "DEVICE");  // the caller keeps the upper-case form
}

TEST(SystemInfoTest, KeyTable)
{
    // An empty key answers "LINUX". Keys match case-insensitively and only as whole words. An
    // unknown key answers "NO_DATA".
    EXPECT_EQ(Ask(""), "LINUX");
    EXPECT_EQ(Ask("Device"), "DESKTOP");
    EXPECT_EQ(Ask("FOO"), "NO_DATA");
    EXPECT_EQ(Ask("DEVICE2"), "NO_DATA");  // keys are compared whole
    EXPECT_EQ(Ask("DEVIC"), "NO_DATA");
    EXPECT_EQ(Ask("COMPILED"), "NO_DATA");  // no project installed
}

TEST(SystemInfoTest, TimeHasTwoDigitFields)
{
    // Month, day and time fields are zero-padded to two digits. The year is printed as is, so 999
    // stays three digits.
    LocalTimeFields fixed{2012, 3, 5, 7, 4, 9};
    SetFixedLocalTime(&fixed);
    EXPECT_EQ(Ask("TIME"), "2012-03-05 07:04:09");
    EXPECT_EQ(Ask("time"), "2012-03-05 07:04:09");
    fixed = {999, 12, 31, 23, 59, 59};
    SetFixedLocalTime(&fixed);
    EXPECT_EQ(Ask("Time"), "999-12-31 23:59:59");
    SetFixedLocalTime(nullptr);
    // With the fixed time cleared, only the shape of the real clock's answer can be checked: 19
    // characters with separators at 4 and 13.
    std::string now = Ask("TIME");
    ASSERT_EQ(now.size(), 19u);
    EXPECT_EQ(now[4], '-');
    EXPECT_EQ(now[13], ':');
}

TEST(SystemInfoTest, BatteryIsCappedAndUnknownReadsFull)
{
    struct Case {
        int percent;
        const char* answer;
    } cases[] = {{0, "0"}, {57, "57"}, {100, "100"}, {150, "100"}, {-1, "100"}};
    for (const Case& c : cases) {
        SetFixedBatteryPercent(c.percent);
        EXPECT_EQ(Ask("BATTERY"), c.answer) << c.percent;
    }
    // After -2 the test reads the real source, which must land within 0..100.
    SetFixedBatteryPercent(-2);
    std::string real = Ask("BATTERY");
    int value = std::stoi(real);
    EXPECT_GE(value, 0);
    EXPECT_LE(value, 100);
}

TEST(SystemInfoTest, LocaleCodesByLanguageId)
{
    struct Case {
        int id;
        const char* code;
    } cases[] = {
        {1031, "de"}, {5127, "de"}, {1032, "gr"}, {2057, "us"}, {13321, "us"}, {1033, "uk"}, {1058, "uk"},
        {1049, "ru"}, {1024, "us"}, {0, "us"},    {1041, "jp"}, {1028, "ch"}, {2052, "ch"}, {3076, "zh"},
        {5124, "zh"}, {1057, "in"}, {1125, "di"}, {1099, "ka"}, {1111, "kn"}, {16385, "ar"}, {20490, "es"},
        {6156, "fr"}, {7180, "us"}, {1025 + 512, "us"},
    };
    // Ids outside the function's table (0, 1024, 7180, 1537) fall back to "us". The other pairs
    // are checked exactly as listed.
    for (const Case& c : cases) EXPECT_STREQ(LocaleCodeForLanguageId(c.id).c_str(), c.code) << c.id;
}

TEST(SystemInfoTest, LocaleFromTheEnvironment)
{
    SavedEnv all("LC_ALL"), messages("LC_MESSAGES"), lang("LANG");
    // LC_ALL and LC_MESSAGES are cleared so LANG alone decides. C, POSIX, an empty value and ga_IE
    // all give "us".
    SetEnvVariable("LC_ALL", nullptr);
    SetEnvVariable("LC_MESSAGES", nullptr);
    struct Case {
        const char* lang;
        const char* code;
    } cases[] = {
        {"de_DE.UTF-8", "de"}, {"el_GR", "gr"},    {"en_GB", "us"}, {"en_US", "uk"},       {"en", "uk"},
        {"ru_RU", "ru"},       {"zh_TW", "ch"},    {"zh_CN", "ch"}, {"zh", "ch"},          {"zh_HK", "zh"},
        {"zh_SG.GB2312", "zh"}, {"C", "us"},       {"POSIX", "us"}, {"C.UTF-8", "us"},     {"ga_IE", "us"},
        {"ja_JP.eucJP", "jp"}, {"sr_RS@latin", "sr"}, {"pt_BR", "pt"}, {"", "us"},
    };
    for (const Case& c : cases) {
        SetEnvVariable("LANG", c.lang);
        EXPECT_EQ(Ask("LOCALE"), c.code) << c.lang;
    }
    // LC_ALL wins over LC_MESSAGES, which wins over LANG.
    SetEnvVariable("LANG", "de_DE");
    SetEnvVariable("LC_MESSAGES", "fr_FR");
    EXPECT_EQ(Ask("LOCALE"), "fr");
    SetEnvVariable("LC_ALL", "it_IT");
    EXPECT_EQ(Ask("LOCALE"), "it");
}

// An empty string counts as upper hex. The unsigned char cast keeps isxdigit and islower defined
// for bytes above 127.
bool IsUpperHex(const std::string& text)
{
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c)) || std::islower(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

TEST(SystemInfoTest, IdIsStableMaskedAndHidesTheMachineId)
{
    ScratchFolder scratch;
    std::string file = scratch.Path("machine-id");
    const std::string raw = "0123456789abcdef0123456789abcdef";
    std::ofstream(file) << raw << "\n";
    SetMachineIdPath(file.c_str());
    // The id is the same whatever the key's case, is 8 upper-case hex digits, and does not appear
    // in the upper-cased raw id, so it is not a slice of it.
    std::string id = Ask("ID");
    EXPECT_EQ(Ask("id"), id);
    EXPECT_EQ(id.size(), 8u);
    EXPECT_TRUE(IsUpperHex(id)) << id;
    std::string rawUpper = "0123456789ABCDEF";
    EXPECT_EQ(rawUpper.find(id), std::string::npos);

    // The default word when there is no usable id: the mask applied, lowest byte first.
    uint32_t word = MACHINE_ID_DEFAULT ^ MACHINE_ID_MASK;
    // Nine bytes hold the 8 hex digits and the NUL.
    char expected[9];
    std::snprintf(expected, sizeof expected, "%02X%02X%02X%02X", word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF,
                  word >> 24);
    // An empty file, non-hex text, a 16-digit id and, below, a missing file all give the same
    // default word.
    for (const char* content : {"", "not hex at all, but 32 bytes ok", "0123456789abcdef"}) {
        std::ofstream(file) << content;
        EXPECT_EQ(Ask("ID"), expected) << content;
    }
    SetMachineIdPath(scratch.Path("missing").c_str());
    EXPECT_EQ(Ask("ID"), expected);

    // Another machine, another answer.
    std::ofstream(file) << "fedcba9876543210fedcba9876543210\n";
    SetMachineIdPath(file.c_str());
    EXPECT_NE(Ask("ID"), id);
    // This clears the path override, so later tests do not read the scratch file.
    SetMachineIdPath(nullptr);
}

TEST(SystemInfoTest, DocumentsFolder)
{
    SavedEnv home("HOME"), documents("XDG_DOCUMENTS_DIR");
    // XDG_DOCUMENTS_DIR is used as given. Without it the answer is HOME + "/Documents", and
    // without HOME it is "NO_DATA".
    SetEnvVariable("XDG_DOCUMENTS_DIR", "/srv/docs");
    SetEnvVariable("HOME", "/home/someone");
    EXPECT_EQ(Ask("DOCUMENTS"), "/srv/docs");
    SetEnvVariable("XDG_DOCUMENTS_DIR", nullptr);
    EXPECT_EQ(Ask("documents"), "/home/someone/Documents");
    EXPECT_FALSE(fs::exists("/home/someone/Documents"));  // nothing is created
    SetEnvVariable("HOME", nullptr);
    EXPECT_EQ(Ask("DOCUMENTS"), "NO_DATA");
}

TEST(SystemInfoTest, AppDataFolderIsCreatedWithItsParents)
{
    ScratchFolder scratch;
    SavedEnv home("HOME"), data("XDG_DATA_HOME");
    SetEnvVariable("XDG_DATA_HOME", nullptr);
    // With XDG_DATA_HOME unset, the base is HOME + "/.local/share". Either base gets "/Pelorix"
    // and is created with its parents.
    SetEnvVariable("HOME", scratch.Path("home").c_str());
    std::string expected = scratch.Path("home") + "/.local/share/Pelorix";
    EXPECT_EQ(Ask("APPDATA"), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    EXPECT_EQ(Ask("AppData"), expected);  // already there

    SetEnvVariable("XDG_DATA_HOME", scratch.Path("data/deep").c_str());
    EXPECT_EQ(Ask("APPDATA"), scratch.Path("data/deep") + "/Pelorix");
    EXPECT_TRUE(fs::is_directory(scratch.Path("data/deep/Pelorix")));

    // A file in the way: the answer stays, the folder cannot be made.
    std::ofstream(scratch.Path("blocked"));
    SetEnvVariable("XDG_DATA_HOME", scratch.Path("blocked").c_str());
    // When a file blocks the path, the path is still answered even though no folder could be made.
    EXPECT_EQ(Ask("APPDATA"), scratch.Path("blocked") + "/Pelorix");

    SetEnvVariable("XDG_DATA_HOME", nullptr);
    SetEnvVariable("HOME", nullptr);
    EXPECT_EQ(Ask("APPDATA"), "NO_DATA");
}

TEST(SystemInfoTest, TempFolder)
{
    SavedEnv temp("TEMP");
    SetEnvVariable("TEMP", "C:\\Temp\\mine");
    // TEMP comes back unchanged, backslashes included. With it unset, this test expects "/tmp".
    EXPECT_EQ(Ask("TEMP"), "C:\\Temp\\mine");  // unchanged
    SetEnvVariable("TEMP", nullptr);
    EXPECT_EQ(Ask("temp"), "/tmp");
}

int gQueries = 0;
std::string gLastQuery;
// Each call is counted and its name kept. Only two names answer 1, and they are compared
// case-sensitively.
int FakeGlQuery(const char* name)
{
    ++gQueries;
    gLastQuery = name;
    return std::string(name) == "glActiveTextureARB" || std::string(name) == "GL_ARB_multitexture";
}

TEST(SystemInfoTest, GlExtensionsAnswerFromTheWindowLayer)
{
    EXPECT_EQ(Ask("GLEXT:glActiveTextureARB"), "0");  // no window: no query installed
    UseGlQuery(FakeGlQuery);
    // The key is upper-cased in place, but the name after "GLEXT:" reaches the query in the
    // caller's case, so the lower-cased spelling reads "0".
    BasicString key("glext:glActiveTextureARB");
    EXPECT_STREQ(QuerySystemInfo(key).c_str(), "1");
    EXPECT_STREQ(key.c_str(), "GLEXT:GLACTIVETEXTUREARB");
    EXPECT_EQ(gLastQuery, "glActiveTextureARB");  // the name keeps the caller's case
    EXPECT_EQ(Ask("GLEXT:GL_ARB_multitexture"), "1");
    EXPECT_EQ(Ask("GLEXT:glactivetexturearb"), "0");
    EXPECT_EQ(Ask("GLEXT:glNoSuchThing"), "0");
    // An empty name still reaches the query, which gLastQuery shows as "".
    EXPECT_EQ(Ask("GLEXT:"), "0");
    EXPECT_EQ(gLastQuery, "");
    UseGlQuery(nullptr);
    EXPECT_EQ(Ask("GLEXT:GL_ARB_multitexture"), "0");
}

// These fixed answers fill the project entry in order, mapped to COMPILED, HOSTID and VERSION.
BasicString Stamp() { return BasicString("Jul 10 2011-16:55:35"); }
BasicString Host() { return BasicString("0badcafe"); }
BasicString Version() { return BasicString("000.001"); }

TEST(SystemInfoTest, ProjectKeys)
{
    SwapService(&RuntimeServices::project, {Stamp, Host, Version});
    EXPECT_EQ(Ask("COMPILED"), "Jul 10 2011-16:55:35");
    EXPECT_EQ(Ask("hostid"), "0badcafe");
    EXPECT_EQ(Ask("Version"), "000.001");
    // With the project entry empty, every project key answers "NO_DATA".
    SwapService(&RuntimeServices::project, {});
    EXPECT_EQ(Ask("VERSION"), "NO_DATA");
}

// --- Environment ---

TEST(EnvironmentValueTest, SetThenRead)
{
    SavedEnv saved("MYVAR");
    {
        BasicString name("MYVAR");
        // SetEnvironmentValue rewrites the name argument in place to "NAME=value" and grows it to
        // at least 1025 bytes of capacity.
        SetEnvironmentValue(name, BasicString("1"));
        EXPECT_STREQ(name.c_str(), "MYVAR=1");
        EXPECT_GE(name.cap, 1025u);
        name = "MYVAR=changed";  // the variable holds its own copy
    }
    EXPECT_STREQ(EnvironmentValue(BasicString("MYVAR")).c_str(), "1");

    BasicString again("MYVAR");
    // The argument still becomes "MYVAR=", but the variable is removed.
    SetEnvironmentValue(again, BasicString(""));  // an empty value removes it
    EXPECT_STREQ(again.c_str(), "MYVAR=");
    EXPECT_EQ(GetEnvVariable("MYVAR"), std::nullopt);
}

TEST(EnvironmentValueTest, SplitsAtTheFirstEquals)
{
    SavedEnv a("RUCKUS_A");
    BasicString name("RUCKUS_A=x");
    // "RUCKUS_A=x" + "=" + "y=z" is split at its first '=', giving the name RUCKUS_A and the value
    // "x=y=z".
    SetEnvironmentValue(name, BasicString("y=z"));
    EXPECT_EQ(GetEnvVariable("RUCKUS_A"), "x=y=z");
    BasicString empty("");
    // An empty name sets nothing, though the argument is still rewritten.
    SetEnvironmentValue(empty, BasicString("v"));  // ignored
    EXPECT_STREQ(empty.c_str(), "=v");
}

TEST(EnvironmentValueTest, UnsetAndWholeEnvironment)
{
    SavedEnv saved("RUCKUS_LISTED");
    SetEnvVariable("RUCKUS_LISTED", "a b");
    // An unset variable reads as "". An empty name lists every entry as a NAME=value line ending
    // in '\n', one line per entry of EnvironmentEntries.
    EXPECT_STREQ(EnvironmentValue(BasicString("RUCKUS_NOT_SET_ANYWHERE")).c_str(), "");
    std::string all = EnvironmentValue(BasicString("")).c_str();
    EXPECT_NE(all.find("RUCKUS_LISTED=a b\n"), std::string::npos);
    EXPECT_EQ(all.back(), '\n');
    size_t lines = 0;
    for (char c : all) lines += c == '\n';
    EXPECT_EQ(lines, EnvironmentEntries().size());
}

}  // namespace
