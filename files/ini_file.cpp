// INI documents: parsing, lookup, changes and the safe write-back of the current document.
#include "files/ini_file.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "files/data_archive.h"
#include "files/error_log.h"
#include "files/file_channels.h"
#include "files/memory_files.h"
#include "platform/ascii_case.h"
#include "platform/file_ops.h"

namespace {

// One line piece as ReadSource gives it, and its terminator.
constexpr int INI_LINE_BUFFER = LINE_LIMIT + 1;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// ASCII case folding only, as the C locale does it.
int CompareNoCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        int ca = FoldAsciiCase(static_cast<unsigned char>(*a)), cb = FoldAsciiCase(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0) return ca - cb;
    }
}

BasicString TextRange(const char* from, const char* to)
{
    BasicString s;
    int n = static_cast<int>(to - from);
    char* out = s.WritableBuffer(n);
    std::memcpy(out, from, static_cast<size_t>(n));
    out[n] = '\0';
    s.SyncLength();
    return s;
}

int FindSection(const IniFile& doc, const char* name)
{
    for (int i = 0; i < doc.sections.count; ++i)
        if (CompareNoCase(doc.sections[i].name.c_str(), name) == 0) return i;
    return -1;
}

int FindPair(const IniSection& section, const char* key)
{
    for (int i = 0; i < section.pairs.count; ++i)
        if (CompareNoCase(section.pairs[i].key.c_str(), key) == 0) return i;
    return -1;
}

enum LineKind { LINE_IGNORED, LINE_HEADER, LINE_PAIR };

// Classifies one line; a header fills name, a pair fills pair.
LineKind ParseLine(const char* line, BasicString& name, IniPair& pair)
{
    const char* p = line;
    while (IsBlank(*p)) ++p;
    if (*p == ';') return LINE_IGNORED;
    if (*p == '[') {
        ++p;
        while (IsBlank(*p)) ++p;
        const char* end = p;
        while (*end && !IsBlank(*end) && *end != '=') ++end;
        const char* cut = (end > p && end[-1] == ']') ? end - 1 : end;
        name = TextRange(p, cut);
        return LINE_HEADER;
    }
    const char* keyEnd = p;
    while (*keyEnd && !IsBlank(*keyEnd) && *keyEnd != '=') ++keyEnd;
    const char* q = keyEnd;
    while (IsBlank(*q)) ++q;
    if (*q != '=') return LINE_IGNORED;
    ++q;
    while (IsBlank(*q)) ++q;
    const char* valueEnd = q + std::strlen(q);
    while (valueEnd > q && static_cast<unsigned char>(valueEnd[-1]) < 32) --valueEnd;
    // Nothing after '=' (control bytes alone count as nothing): an empty value is no pair,
    // as an empty value put by the program removes one.
    if (valueEnd == q) return LINE_IGNORED;
    pair.key = TextRange(p, keyEnd);
    pair.value = TextRange(q, valueEnd);
    return LINE_PAIR;
}

void FlushPending(std::vector<IniSection>& loaded, const BasicString& name, GrowArray<IniPair>& pending)
{
    if (pending.count == 0) return;
    IniSection section;
    section.name = name;
    // Exactly the pairs it holds: a file of many small sections would otherwise keep the
    // first allocation of 512 pairs for each. A later put grows the array by its step.
    section.pairs.minCapacity = pending.count;
    section.pairs.Reserve(pending.count);
    for (int i = 0; i < pending.count; ++i) section.pairs[i] = std::move(pending[i]);
    section.pairs.count = pending.count;
    loaded.push_back(std::move(section));
    pending.Clear();
}

// The name as the open would find it, made absolute so that a later change of the current
// directory cannot send the write-back elsewhere. Memory files are never written.
BasicString WritePathFor(const char* name)
{
    if (IsMemoryFileName(name)) return BasicString();
    return BasicString(FileAbsoluteName(name).c_str());
}

}  // namespace

// ---- The document

void IniFile::Reset()
{
    dirty = 0;
    name.Clear();
    writePath.Clear();
    sections.Release();
}

void IniFile::Load(const BasicString& fileName)
{
    Reset();
    // A memory-file name is read as it is: a resolve would first release its block.
    BasicString source = fileName;
    if (!IsMemoryFileName(fileName.c_str())) {
        char resolved[ARCHIVE_NAME_SIZE];
        if (ResolveArchivePath(gDataArchive, fileName.c_str(), resolved, 1)) source = resolved;
    }
    sections.growStep = 16;
    sections.minCapacity = 8;
    name = source;
    writePath = WritePathFor(source.c_str());

    ReadSource src;
    if (!src.Open(source.c_str())) return;
    // Sections gather here and move into the document at the end: growing the document's
    // list section by section would move every section so far at each step of 16.
    std::vector<IniSection> loaded;
    GrowArray<IniPair> pending;
    pending.growStep = 32;
    pending.minCapacity = 32;
    BasicString current;
    BasicString header;
    IniPair pair;
    char line[INI_LINE_BUFFER];
    while (src.ReadLine(line, sizeof line)) {
        switch (ParseLine(line, header, pair)) {
            case LINE_HEADER:
                FlushPending(loaded, current, pending);
                if (header.len > 0) current = header;
                break;
            case LINE_PAIR: pending.Append(pair); break;
            case LINE_IGNORED: break;
        }
    }
    FlushPending(loaded, current, pending);
    src.Close();
    // One reservation of the final count: the capacity that growing one by one reaches.
    if (!loaded.empty()) sections.Reserve(static_cast<int>(loaded.size()));
    for (IniSection& section : loaded) sections.Append(std::move(section));
}

BasicString IniFile::Lookup(const BasicString& section, const BasicString& key, const BasicString& def) const
{
    int s = FindSection(*this, section.c_str());
    if (s < 0) return def;
    int k = FindPair(sections[s], key.c_str());
    return k < 0 ? def : sections[s].pairs[k].value;
}

void IniFile::Put(const BasicString& section, const BasicString& key, const BasicString& value)
{
    int s = FindSection(*this, section.c_str());
    if (key.c_str()[0] == '\0') {
        if (s < 0) return;
        // The last section takes the removed one's place, so the order changes.
        if (s != sections.count - 1) sections[s] = std::move(sections[sections.count - 1]);
        sections[sections.count - 1] = IniSection{};
        --sections.count;
        dirty = 1;
        return;
    }
    if (s < 0) {
        IniSection fresh;
        fresh.name = section;
        sections.Append(fresh);
        s = sections.count - 1;
    }
    IniSection& sec = sections[s];
    int k = FindPair(sec, key.c_str());
    if (k >= 0) {
        dirty = 1;
        if (value.c_str()[0] != '\0') {
            sec.pairs[k].value = value;
            return;
        }
        if (k != sec.pairs.count - 1) sec.pairs[k] = sec.pairs[sec.pairs.count - 1];
        sec.pairs[sec.pairs.count - 1] = IniPair{};
        --sec.pairs.count;
        return;
    }
    if (value.c_str()[0] == '\0') return;
    sec.pairs.Append(IniPair{key, value});
    dirty = 1;
}

BasicString IniFile::ToText() const
{
    // Measured first, so the text is allocated once: growing it piece by piece could copy the
    // text so far again at many steps, which takes time with the square of the document's size.
    constexpr uint32_t HEADER_EXTRA = 4;  // "[", "]\r\n"
    constexpr uint32_t PAIR_EXTRA = 3;    // "=", "\r\n"
    uint64_t total = 0;
    for (int i = 0; i < sections.count; ++i) {
        const IniSection& sec = sections[i];
        total += uint64_t{sec.name.len} + HEADER_EXTRA;
        for (int k = 0; k < sec.pairs.count; ++k)
            total += uint64_t{sec.pairs[k].key.len} + sec.pairs[k].value.len + PAIR_EXTRA;
    }
    BasicString text;
    if (total == 0) return text;
    if (total >= UINT32_MAX) throw std::bad_alloc();  // beyond any string, as an append past it
    text.Reserve(static_cast<uint32_t>(total), false);
    for (int i = 0; i < sections.count; ++i) {
        const IniSection& sec = sections[i];
        text.AppendBytes("[", 1);
        text.AppendBytes(sec.name.buf, sec.name.len);
        text.AppendBytes("]\r\n", 3);
        for (int k = 0; k < sec.pairs.count; ++k) {
            text.AppendBytes(sec.pairs[k].key.buf, sec.pairs[k].key.len);
            text.AppendBytes("=", 1);
            text.AppendBytes(sec.pairs[k].value.buf, sec.pairs[k].value.len);
            text.AppendBytes("\r\n", 2);
        }
    }
    return text;
}

void IniFile::Save() const
{
    if (writePath.len == 0 || IsMemoryFileName(name.c_str())) return;
    BasicString text = ToText();
    int error = 0;
    // The program is not told; the user finds the failure in the error log.
    if (!FileReplaceContents(writePath.c_str(), text.c_str(), text.len, &error)) AppendWriteFailure(writePath.c_str(), error);
}

void IniFile::WriteBack()
{
    IniFile& doc = GetIniFile();
    if (doc.dirty && doc.name.len > 0) doc.Save();
    doc.Reset();
}

// ---- The current document

IniFile& GetIniFile()
{
    // Never destroyed: the at-exit handler releases its contents, and nothing runs after it
    // that could find a destroyed object.
    static IniFile* doc = [] {
        IniFile* d = new IniFile;
        std::atexit(IniFile::WriteBack);
        return d;
    }();
    return *doc;
}

void OpenIniFile(const BasicString& name)
{
    IniFile& doc = GetIniFile();
    if (doc.dirty && doc.name.len > 0) doc.Save();
    if (name.len > 0)
        doc.Load(name);
    else
        doc.Reset();
}

BasicString GetIniValue(const BasicString& section, const BasicString& key, const BasicString& def)
{
    return GetIniFile().Lookup(section, key, def);
}

void PutIniValue(const BasicString& section, const BasicString& key, const BasicString& value)
{
    GetIniFile().Put(section, key, value);
}
