// INI documents: sections of key-value pairs held whole in memory, the program's current
// document with its write-back, and the load and lookup that other loaders share.
#pragma once
#include <cstdint>

#include "core/basic_string.h"
#include "core/grow_array.h"

struct IniPair {
    BasicString key;
    BasicString value;
};

struct IniSection {
    BasicString name;
    GrowArray<IniPair> pairs;  // step 128, minimum 512; as loaded, exactly the pairs it holds
};

struct IniFile {
    GrowArray<IniSection> sections;  // 16/8 once a file has been loaded
    BasicString name;                // as loaded (possibly a memory-file name); "" = no file
    uint8_t dirty = 0;               // 1 after a value was set; write-back leaves it
    BasicString writePath;           // absolute path taken at load; "" = never written

    // Rebuilds the document from a file: a memory-file name is read as it is, any other
    // name through the data archive. A file that cannot be read gives an empty document.
    void Load(const BasicString& fileName);
    // The value of key in the first section named section (both ASCII case-insensitive);
    // a copy of def when either is missing.
    BasicString Lookup(const BasicString& section, const BasicString& key, const BasicString& def) const;
    // PutIniValue on this document: an empty key removes the section, an empty value the pair.
    void Put(const BasicString& section, const BasicString& key, const BasicString& value);
    // The written form: "[name]" and "key=value" lines, each ended by CR LF.
    BasicString ToText() const;
    // Writes the written form to writePath when there is one; a failure keeps the old file
    // and is not reported.
    void Save() const;
    // Empty: no sections, no name, not dirty.
    void Reset();

    // The at-exit handler of the current document: saves it when dirty, then releases it.
    static void WriteBack();
};

// The program's current document, created on first use with its at-exit write-back.
IniFile& GetIniFile();
// Writes the current document back when dirty and named, then loads the named file
// ("" empties the document).
void OpenIniFile(const BasicString& name);
// IniFile::Lookup on the current document.
BasicString GetIniValue(const BasicString& section, const BasicString& key, const BasicString& def);
// IniFile::Put on the current document.
void PutIniValue(const BasicString& section, const BasicString& key, const BasicString& value);
