// Machine and user facts on POSIX: localtime_r, the locale variables, /etc/machine-id,
// SDL's power information, the XDG folders, mkdir and environ.
#include "platform/sysinfo.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include <SDL.h>

// The process environment, read by EnvironmentEntries.
extern char** environ;

namespace {

constexpr const char* DEFAULT_MACHINE_ID_PATH = "/etc/machine-id";
constexpr int MACHINE_ID_DIGITS = 32;

// Overrides set through the Set functions below. They are plain globals with no lock.
bool gHasFixedTime = false;
LocalTimeFields gFixedTime{};
std::string gMachineIdPath = DEFAULT_MACHINE_ID_PATH;
// -2 means no override. Any value from -1 up is returned as given by BatteryPercent, so -1 can fix
// an unknown charge.
int gFixedBattery = -2;

// An environment variable, with an empty value counting as unset.
const char* NonEmptyEnv(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Languages whose id does not depend on the country, as two- or three-letter codes.
struct LanguageId {
    const char* code;
    int id;
};
// Looked up by lowercased language code. "iw" and "in" give the same ids as "he" and "id".
constexpr LanguageId LANGUAGE_IDS[] = {
    {"af", 1078}, {"ar", 1025}, {"as", 1101}, {"az", 1068}, {"be", 1059}, {"bn", 1093},
    {"bg", 1026}, {"ca", 1027}, {"cs", 1029}, {"da", 1030}, {"de", 1031}, {"dv", 1125},
    {"el", 1032}, {"es", 1034}, {"et", 1061}, {"eu", 1069}, {"fa", 1065}, {"fi", 1035},
    {"fo", 1080}, {"fr", 1036}, {"gl", 1110}, {"gu", 1095}, {"he", 1037}, {"iw", 1037},
    {"hi", 1081}, {"hr", 1050}, {"hu", 1038}, {"hy", 1067}, {"id", 1057}, {"in", 1057},
    {"is", 1039}, {"it", 1040}, {"ja", 1041}, {"ka", 1079}, {"kn", 1099}, {"kk", 1087},
    {"kok", 1111}, {"ko", 1042}, {"ky", 1088}, {"lt", 1063}, {"lv", 1062}, {"ml", 1100},
    {"mr", 1102}, {"mk", 1071}, {"mn", 1104}, {"ms", 1086}, {"nl", 1043}, {"nb", 1044},
    {"no", 1044}, {"nn", 2068}, {"or", 1096}, {"pa", 1094}, {"pl", 1045}, {"pt", 1046},
    {"ro", 1048}, {"ru", 1049}, {"sa", 1103}, {"sk", 1051}, {"sl", 1060}, {"sq", 1052},
    {"sr", 3098}, {"sv", 1053}, {"sw", 1089}, {"syr", 1114}, {"ta", 1097}, {"te", 1098},
    {"th", 1054}, {"tr", 1055}, {"tt", 1092}, {"uk", 1058}, {"ur", 1056}, {"uz", 1091},
    {"vi", 1066},
};

// Chinese ids by country; the rest (and a bare "zh") count as the mainland's.
constexpr LanguageId CHINESE_IDS[] = {
    {"TW", 1028}, {"CN", 2052}, {"HK", 3076}, {"SG", 4100}, {"MO", 5124},
};

constexpr int ENGLISH_US_ID = 1033;
constexpr int ENGLISH_OTHER_ID = 2057;
constexpr int CHINESE_DEFAULT_ID = 2052;

// Reads a whole small text file; false when it cannot be opened.
bool ReadSmallFile(const std::string& path, std::string& out)
{
    // The "e" mode flag opens the file close-on-exec. At most 256 bytes are read, so a longer file
    // is cut short without any error.
    FILE* file = std::fopen(path.c_str(), "re");
    if (!file) return false;
    char buffer[256];
    size_t n = std::fread(buffer, 1, sizeof buffer, file);
    std::fclose(file);
    out.assign(buffer, n);
    return true;
}

}  // namespace

// --- Local time ---

bool GetLocalTimeFields(LocalTimeFields& out)
{
    if (gHasFixedTime) {
        out = gFixedTime;
        return true;
    }
    std::time_t now = std::time(nullptr);
    std::tm local{};
    if (now == static_cast<std::time_t>(-1) || !localtime_r(&now, &local)) return false;
    // std::tm counts years from 1900 and months from 0, so tm_mon 0 becomes month 1.
    out = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
    return true;
}

void SetFixedLocalTime(const LocalTimeFields* fields)
{
    gHasFixedTime = fields != nullptr;
    if (fields) gFixedTime = *fields;
}

// --- Language ---

std::string UserInterfaceLocale()
{
    // Checked in POSIX locale precedence order; empty values are skipped, and "" is returned when
    // all three are empty or unset.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = NonEmptyEnv(name)) return value;
    }
    return "";
}

// Example: "pt_BR.UTF-8@euro" gives language "pt" and country "BR". The country matters only for
// "en" and "zh": "en_GB" gives ENGLISH_OTHER_ID, "zh_TW" its own id and a bare "zh" the default. A
// language not listed, such as "C", gives 0.
int LanguageIdFromLocale(const char* locale)
{
    if (!locale) return 0;
    size_t languageEnd = std::strcspn(locale, "_.@");
    std::string language(locale, languageEnd);
    for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string country;
    if (locale[languageEnd] == '_') {
        const char* start = locale + languageEnd + 1;
        country.assign(start, std::strcspn(start, ".@"));
        for (char& c : country) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (language == "en") return country.empty() || country == "US" ? ENGLISH_US_ID : ENGLISH_OTHER_ID;
    if (language == "zh") {
        for (const LanguageId& entry : CHINESE_IDS) {
            if (country == entry.code) return entry.id;
        }
        return CHINESE_DEFAULT_ID;
    }
    for (const LanguageId& entry : LANGUAGE_IDS) {
        if (language == entry.code) return entry.id;
    }
    return 0;
}

// --- Machine id ---

std::string ReadMachineIdDigits()
{
    std::string text;
    if (!ReadSmallFile(gMachineIdPath, text)) return "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    if (text.size() != MACHINE_ID_DIGITS) return "";
    for (char& c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return "";
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Null restores the default path.
void SetMachineIdPath(const char* path) { gMachineIdPath = path ? path : DEFAULT_MACHINE_ID_PATH; }

// --- Battery ---

int BatteryPercent()
{
    if (gFixedBattery >= -1) return gFixedBattery;
    // Needs no initialised SDL subsystem; -1 for an unknown charge or no battery.
    int percent = -1;
    SDL_GetPowerInfo(nullptr, &percent);
    return percent < 0 ? -1 : percent;
}

void SetFixedBatteryPercent(int percent) { gFixedBattery = percent; }

// --- Folders ---

std::string DocumentsFolder()
{
    // The XDG folder is taken only from the environment; without it, and without HOME, the result
    // is "".
    if (const char* documents = NonEmptyEnv("XDG_DOCUMENTS_DIR")) return documents;
    if (const char* home = NonEmptyEnv("HOME")) return std::string(home) + "/Documents";
    return "";
}

std::string DataHomeFolder()
{
    if (const char* data = NonEmptyEnv("XDG_DATA_HOME")) return data;
    if (const char* home = NonEmptyEnv("HOME")) return std::string(home) + "/.local/share";
    return "";
}

bool IsFolder(const char* path)
{
    struct stat status {};
    return path && stat(path, &status) == 0 && S_ISDIR(status.st_mode);
}

// Example "/a/b/": i=2 creates "/a" and i=4 creates "/a/b". i starts at 1, so the root is never
// created, and repeated slashes are skipped. A file in the way makes the call fail, because the
// final check requires a folder.
bool MakeFolderPath(const char* path)
{
    if (!path || !*path) return false;
    std::string folder(path);
    // Every prefix ending before a '/' is a parent; an existing one is left as it is.
    for (size_t i = 1; i <= folder.size(); ++i) {
        if (i < folder.size() && folder[i] != '/') continue;
        if (folder[i - 1] == '/') continue;
        std::string prefix = folder.substr(0, i);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return IsFolder(path);
}

// --- Environment ---

std::vector<std::string> EnvironmentEntries()
{
    std::vector<std::string> entries;
    // Each entry is copied as "NAME=value"; a null environ gives an empty list.
    for (char** entry = environ; entry && *entry; ++entry) entries.emplace_back(*entry);
    return entries;
}
