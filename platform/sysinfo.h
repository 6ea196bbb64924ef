// Facts about the machine and the user for the platform queries: local time, interface
// language, machine id, battery, the user's folders and the environment table.
#pragma once
#include <string>
#include <vector>

struct LocalTimeFields {
    int year;    // e.g. 2012
    int month;   // 1..12
    int day;     // 1..31
    int hour;    // 0..23
    int minute;  // 0..59
    int second;  // 0..60
};

// The local time now (time + localtime_r); false when it cannot be read.
bool GetLocalTimeFields(LocalTimeFields& out);
// Test seam: GetLocalTimeFields answers this time; null goes back to the real clock.
void SetFixedLocalTime(const LocalTimeFields* fields);

// The locale naming the interface language: LC_ALL, else LC_MESSAGES, else LANG (empty
// values skipped); "" when none is set.
std::string UserInterfaceLocale();
// The Windows language id of a locale text "ll[_CC][.encoding][@modifier]"; the country
// matters only for English and Chinese. 0 for "C", "POSIX", "" and unlisted languages.
int LanguageIdFromLocale(const char* locale);

// The 32 lower-case hexadecimal digits of the machine id file; "" when it is missing or
// does not hold exactly that.
std::string ReadMachineIdDigits();
// Test seam: the machine id file to read; null goes back to /etc/machine-id.
void SetMachineIdPath(const char* path);

// Battery charge in percent; -1 when unknown or there is no battery.
int BatteryPercent();
// Test seam: BatteryPercent answers percent; a value below -1 goes back to the real source.
void SetFixedBatteryPercent(int percent);

// $XDG_DOCUMENTS_DIR, else $HOME + "/Documents"; "" when neither can be formed.
std::string DocumentsFolder();
// $XDG_DATA_HOME, else $HOME + "/.local/share"; "" when neither can be formed.
std::string DataHomeFolder();
// true when path names a directory (symbolic links followed).
bool IsFolder(const char* path);
// Creates path and any missing parents with mode 0700; true when it is a directory afterwards.
bool MakeFolderPath(const char* path);

// Every entry of the process environment in its name=value form, in table order.
std::vector<std::string> EnvironmentEntries();
