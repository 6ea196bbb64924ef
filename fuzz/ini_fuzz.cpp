// libFuzzer target for the INI parser: any bytes load as a memory file, lookups and changes
// stay sound, and the written form reads back to itself after one settling pass.
#include "files/ini_file.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "files/memory_files.h"

namespace {

void Check(bool ok)
{
    if (!ok) __builtin_trap();
}

// The written form of the document read from bytes.
BasicString Reparse(const void* bytes, size_t size)
{
    uint32_t handle = RegisterMemoryCopy(bytes, static_cast<int>(size));
    Check(handle != 0);
    IniFile doc;
    doc.Load(MemoryFileName(handle));
    UnregisterMemoryBlock(handle);
    return doc.ToText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 16) return 0;
    uint32_t handle = RegisterMemoryCopy(data, static_cast<int>(size));
    Check(handle != 0);
    IniFile doc;
    doc.Load(MemoryFileName(handle));
    UnregisterMemoryBlock(handle);

    for (int i = 0; i < doc.sections.count; ++i) {
        const IniSection& sec = doc.sections[i];
        Check(sec.pairs.count > 0);  // sections read from a file are never empty
        for (int k = 0; k < sec.pairs.count; ++k) {
            const char* key = sec.pairs[k].key.c_str();
            Check(std::strpbrk(key, " \t\r\n=") == nullptr);
            Check(sec.pairs[k].value.len > 0);
        }
        if (i == 0) {
            BasicString found = doc.Lookup(sec.name, sec.pairs[0].key, "\x01");
            Check(std::strcmp(found.c_str(), sec.pairs[0].value.c_str()) == 0);
        }
    }

    // Writing and reading settle after one pass (an unnamed section further down joins
    // the name before it), and stay settled.
    BasicString once = doc.ToText();
    BasicString twice = Reparse(once.c_str(), once.len);
    BasicString thrice = Reparse(twice.c_str(), twice.len);
    Check(BasicString::EqualBytes(twice, thrice));

    // Changes keep the document sound.
    if (doc.sections.count > 0) {
        BasicString name = doc.sections[0].name;
        doc.Put(name, doc.sections[0].pairs[0].key, "");
        doc.Put(name, "", "");
        doc.Put("fuzz", "k", "v");
        Check(std::strcmp(doc.Lookup("FUZZ", "K", "").c_str(), "v") == 0);
    }
    return 0;
}
