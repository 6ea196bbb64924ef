// QuerySystemInfo's key table and its answers, and the environment commands.
#include "runtime/system_info.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "core/maths.h"
#include "core/sha256.h"
#include "core/string_split.h"
#include "platform/sysinfo.h"
#include "platform/system.h"
#include "core/runtime_services.h"

namespace {

constexpr const char* NO_DATA = "NO_DATA";
constexpr const char* GLEXT_PREFIX = "GLEXT:";
constexpr int GLEXT_PREFIX_LENGTH = 6;
constexpr int UNKNOWN_BATTERY = 255;  // the charge reported when it cannot be told
constexpr uint32_t ENVIRONMENT_ROOM = 1024;
// Hashed in front of the machine id so that the answer matches no other use of that id.
constexpr const char* MACHINE_ID_SALT = "Pelorix machine identifier 1";

// A code and the language ids first, first + step, ... last that carry it.
struct LocaleCode {
    const char* code;
    int first;
    int last;
    int step;
};
// The table is searched in order and the first entry that matches wins. An entry covers first,
// first + step, ..., last. For example, {"ZH", 3076, 5124, 1024} matches 3076, 4100 and 5124, but
// not 3077.
constexpr LocaleCode LOCALE_CODES[] = {
    {"AF", 1078, 1078, 1}, {"AR", 1025, 16385, 1024}, {"AS", 1101, 1101, 1}, {"AZ", 1068, 1068, 1},
    {"AZ", 2092, 2092, 1}, {"BE", 1059, 1059, 1}, {"BE", 1093, 1093, 1}, {"BG", 1026, 1026, 1},
    {"CA", 1027, 1027, 1}, {"CH", 1028, 1028, 1}, {"CH", 2052, 2052, 1}, {"CS", 1029, 1029, 1},
    {"DA", 1030, 1030, 1}, {"DE", 1031, 5127, 1024}, {"DI", 1125, 1125, 1}, {"EL", 1032, 1032, 1},
    {"EN", 2057, 13321, 1024}, {"ES", 1034, 20490, 1024}, {"ET", 1061, 1061, 1}, {"EU", 1069, 1069, 1},
    {"FA", 1065, 1065, 1}, {"FI", 1035, 1035, 1}, {"FO", 1080, 1080, 1}, {"FR", 1036, 6156, 1024},
    {"GL", 1110, 1110, 1}, {"GU", 1095, 1095, 1}, {"HE", 1037, 1037, 1}, {"HI", 1081, 1081, 1},
    {"HR", 1050, 1050, 1}, {"HU", 1038, 1038, 1}, {"HY", 1067, 1067, 1}, {"IN", 1057, 1057, 1},
    {"IS", 1039, 1039, 1}, {"IT", 1040, 1040, 1}, {"IT", 2064, 2064, 1}, {"JP", 1041, 1041, 1},
    {"KA", 1079, 1079, 1}, {"KA", 1099, 1099, 1}, {"KK", 1087, 1087, 1}, {"KN", 1111, 1111, 1},
    {"KO", 1042, 1042, 1}, {"KY", 1088, 1088, 1}, {"LT", 1063, 1063, 1}, {"LT", 2087, 2087, 1},
    {"LV", 1062, 1062, 1}, {"MA", 1100, 1100, 1}, {"MA", 1102, 1102, 1}, {"MK", 1071, 1071, 1},
    {"MO", 1104, 1104, 1}, {"MS", 1086, 1086, 1}, {"MS", 2110, 2110, 1}, {"NL", 1043, 1043, 1},
    {"NL", 2067, 2067, 1}, {"NO", 1044, 1044, 1}, {"NO", 2068, 2068, 1}, {"OR", 1096, 1096, 1},
    {"PA", 1094, 1094, 1}, {"PL", 1045, 1045, 1}, {"PT", 1046, 1046, 1}, {"PT", 2070, 2070, 1},
    {"RO", 1048, 1048, 1}, {"RU", 1049, 1049, 1}, {"SA", 1103, 1103, 1}, {"SK", 1051, 1051, 1},
    {"SL", 1060, 1060, 1}, {"SQ", 1052, 1052, 1}, {"SR", 2074, 2074, 1}, {"SR", 3098, 3098, 1},
    {"SV", 1053, 1053, 1}, {"SV", 2077, 2077, 1}, {"SW", 1089, 1089, 1}, {"SY", 1114, 1114, 1},
    {"TA", 1097, 1097, 1}, {"TE", 1098, 1098, 1}, {"TH", 1054, 1054, 1}, {"TR", 1055, 1055, 1},
    {"TT", 1092, 1092, 1}, {"UK", 1033, 1033, 1}, {"UK", 1058, 1058, 1}, {"UR", 1056, 1056, 1},
    {"UR", 2080, 2080, 1}, {"UZ", 1091, 1091, 1}, {"UZ", 2115, 2115, 1}, {"VI", 1066, 1066, 1},
    {"ZH", 3076, 5124, 1024},
};

// A project hook that was not registered answers "NO_DATA" instead of being called.
BasicString ProjectAnswer(BasicString (*hook)()) { return hook ? hook() : BasicString(NO_DATA); }

BasicString GlExtensionAnswer(const char* name)
{
    // Without a registered query, every extension answers "0".
    int (*query)(const char*) = Services().glExtension;
    return BasicString(query && query(name) ? "1" : "0");
}

// The machine id's digits hashed with the salt (or the default word), masked, lowest byte first.
BasicString MachineIdAnswer()
{
    uint32_t word = MACHINE_ID_DEFAULT;
    std::string digits = ReadMachineIdDigits();
    if (!digits.empty()) {
        Sha256 hash;
        hash.Update(MACHINE_ID_SALT, std::strlen(MACHINE_ID_SALT));
        hash.Update(digits.data(), digits.size());
        unsigned char digest[SHA256_DIGEST_BYTES];
        hash.Final(digest);
        // The first four digest bytes are read lowest first. They are then XOR-ed with the mask
        // and written back lowest first, so the byte order is the same at both ends.
        word = digest[0] | uint32_t{digest[1]} << 8 | uint32_t{digest[2]} << 16 | uint32_t{digest[3]} << 24;
    }
    word ^= MACHINE_ID_MASK;
    const unsigned char bytes[4] = {static_cast<unsigned char>(word), static_cast<unsigned char>(word >> 8),
                                    static_cast<unsigned char>(word >> 16), static_cast<unsigned char>(word >> 24)};
    return HexEncode(bytes, 4, 1);
}

BasicString TimeAnswer()
{
    LocalTimeFields t{};
    if (!GetLocalTimeFields(t)) return BasicString(NO_DATA);
    char text[64];
    // Each field other than the year is padded to two digits, so a time of 7:05:09 prints as
    // "07:05:09".
    std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return BasicString(text);
}

BasicString BatteryAnswer()
{
    int percent = BatteryPercent();
    // A negative reading becomes 255 and is then capped by Min at 100, so an unknown charge
    // answers "100".
    if (percent < 0) percent = UNKNOWN_BATTERY;
    return BasicString(Min(percent, 100));
}

BasicString DocumentsAnswer()
{
    std::string folder = DocumentsFolder();
    return BasicString(folder.empty() ? NO_DATA : folder.c_str());
}

// The folder is made (with its parents) before answering; whether that worked is not told.
BasicString AppDataAnswer()
{
    std::string base = DataHomeFolder();
    if (base.empty()) return BasicString(NO_DATA);
    std::string folder = base + "/Pelorix";
    // The answer is the folder path even when MakeFolderPath could not make it.
    if (!IsFolder(folder.c_str())) MakeFolderPath(folder.c_str());
    return BasicString(folder.c_str());
}

BasicString TempAnswer()
{
    BasicString temp = EnvironmentValue(BasicString("TEMP"));
    // An unset or empty TEMP falls back to "/tmp".
    return temp.len == 0 ? BasicString("/tmp") : temp;
}

}  // namespace

// --- Platform queries ---

BasicString QuerySystemInfo(BasicString& key)
{
    // original keeps the caller's casing. The extension name after "GLEXT:" is taken from it, so
    // the name's case survives the upper-casing.
    BasicString original(key);
    BasicString upper(key);
    for (uint32_t i = 0; i < upper.len; ++i) {
        upper.buf[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper.buf[i])));
    }
    // The caller's key is overwritten with its upper-cased form, which the caller can see after
    // the call.
    key = upper;

    // An empty key answers with the platform name, "LINUX".
    if (TextEqual(key, "")) return BasicString("LINUX");
    if (TextEqual(key, "DEVICE")) return BasicString("DESKTOP");
    if (std::strncmp(key.c_str(), GLEXT_PREFIX, GLEXT_PREFIX_LENGTH) == 0) {
        return GlExtensionAnswer(original.c_str() + GLEXT_PREFIX_LENGTH);
    }
    if (TextEqual(key, "ID")) return MachineIdAnswer();
    if (TextEqual(key, "TIME")) return TimeAnswer();
    if (TextEqual(key, "BATTERY")) return BatteryAnswer();
    if (TextEqual(key, "COMPILED")) return ProjectAnswer(Services().project.compiledStamp);
    if (TextEqual(key, "HOSTID")) return ProjectAnswer(Services().project.hostId);
    if (TextEqual(key, "VERSION")) return ProjectAnswer(Services().project.version);
    if (TextEqual(key, "LOCALE")) {
        return LocaleCodeForLanguageId(LanguageIdFromLocale(UserInterfaceLocale().c_str()));
    }
    if (TextEqual(key, "DOCUMENTS")) return DocumentsAnswer();
    if (TextEqual(key, "APPDATA")) return AppDataAnswer();
    if (TextEqual(key, "TEMP")) return TempAnswer();
    return BasicString(NO_DATA);
}

BasicString LocaleCodeForLanguageId(int id)
{
    const char* found = nullptr;
    for (const LocaleCode& entry : LOCALE_CODES) {
        // Trace for id 3081: the "EN" entry covers 2057 to 13321 in steps of 1024, and (3081 -
        // 2057) % 1024 == 0, so it matches and "en" is returned as "us".
        if (id >= entry.first && id <= entry.last && (id - entry.first) % entry.step == 0) {
            found = entry.code;
            break;
        }
    }
    // An id that matches no entry also answers "us".
    if (!found) return BasicString("us");
    char code[3] = {static_cast<char>(std::tolower(static_cast<unsigned char>(found[0]))),
                    static_cast<char>(std::tolower(static_cast<unsigned char>(found[1]))), '\0'};
    // Two codes are mapped after lower-casing: "el" answers "gr" and "en" answers "us". Every
    // other code is returned in lower case.
    if (std::strcmp(code, "el") == 0) return BasicString("gr");
    if (std::strcmp(code, "en") == 0) return BasicString("us");
    return BasicString(code);
}

// --- Environment ---

BasicString EnvironmentValue(const BasicString& name)
{
    // An empty name lists the whole environment, with each entry followed by "\n". A named
    // variable that is not set gives "".
    if (name.TextLength() == 0) {
        BasicString all;
        for (const std::string& entry : EnvironmentEntries()) {
            all += entry.c_str();
            all += "\n";
        }
        return all;
    }
    std::optional<std::string> value = GetEnvVariable(name.c_str());
    return BasicString(value ? value->c_str() : "");
}

void SetEnvironmentValue(BasicString& name, const BasicString& value)
{
    // The caller's name is extended in place with "=" and the value, and it keeps that text after
    // the call.
    name += "=";
    name += value;
    name.Reserve(ENVIRONMENT_ROOM, true);
    // The variable gets copies, so the caller's string may change or go away afterwards.
    std::string text = name.c_str();
    // The text is split at the first '='. With a value of "a=b", the variable gets "a=b" as its
    // content.
    size_t equals = text.find('=');
    std::string variable = text.substr(0, equals);
    std::string content = text.substr(equals + 1);
    if (variable.empty()) return;
    // An empty value passes null instead of "" to SetEnvVariable. An empty variable name makes the
    // call do nothing at all.
    SetEnvVariable(variable.c_str(), content.empty() ? nullptr : content.c_str());
}
