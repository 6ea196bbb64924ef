// The program's platform queries: QuerySystemInfo's keys, and reading and setting
// environment variables.
#pragma once
#include <cstdint>

#include "core/basic_string.h"

// Fixed parts of the "ID" answer: the word used when the machine has no id, and the mask
// every answer is combined with.
inline constexpr uint32_t MACHINE_ID_DEFAULT = 0x2F6B91C3u;
inline constexpr uint32_t MACHINE_ID_MASK = 0x5A17E84Du;

// The answer for key, which is upper-cased in place first (the caller keeps that form).
// "NO_DATA" for a key outside the table; no error code is set.
BasicString QuerySystemInfo(BasicString& key);
// The variable's value; "" when it is not set. The empty name gives every entry as
// name=value, each followed by "\n".
BasicString EnvironmentValue(const BasicString& name);
// name becomes name=value (room for 1024 characters kept); the variable is set from a copy
// of that text split at its first '='. An empty value removes the variable; an empty name
// or a failure is ignored.
void SetEnvironmentValue(BasicString& name, const BasicString& value);

// "LOCALE"'s answer for a Windows language id: two lower-case letters, "us" for an id not
// in the table.
BasicString LocaleCodeForLanguageId(int id);

// "GLEXT:" asks the registered RuntimeServices' glExtension (case kept), 0 without one;
// "COMPILED", "HOSTID" and "VERSION" its project answers, "NO_DATA" without one.
