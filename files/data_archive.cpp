// Path resolution: disk first, then the archive's directory; entries unpack into a
// registered memory block or a file in the private extraction folder.
#include "files/data_archive.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "files/file_channels.h"
#include "files/memory_files.h"
#include "files/pack_codec.h"
#include "platform/ascii_case.h"
#include "platform/files.h"

DataArchive* gDataArchive = nullptr;
DataArchive* gMediaArchive = nullptr;

namespace {

constexpr char ARCHIVE_MAGIC[3] = {'s', 'b', 'X'};

struct ArchiveEntry {
    uint8_t nameLength = 0;
    char name[256] = {};
    int32_t dataOffset = 0;
    int32_t storedSize = 0;
};

int32_t ReadLE32(const uint8_t* b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                                static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24);
}

// Exactly n bytes, or false: a memory read at the end "succeeds" with none, which would
// otherwise repeat the last entry for ever.
bool ReadExactly(ReadSource& src, void* buffer, int n)
{
    int got = 0;
    return src.Read(buffer, n, &got) && got == n;
}

bool ReadEntry(ReadSource& src, ArchiveEntry& e)
{
    e = ArchiveEntry{};
    uint8_t fields[8];
    if (!ReadExactly(src, &e.nameLength, 1) || e.nameLength == 0) return false;
    if (!ReadExactly(src, e.name, e.nameLength) || !ReadExactly(src, fields, 8)) return false;
    e.dataOffset = ReadLE32(fields);
    e.storedSize = ReadLE32(fields + 4);
    return true;
}

const char* LastComponent(const char* name)
{
    const char* last = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') last = p + 1;
    return last;
}

// All nameLength bytes against the request, so a name holding a NUL or a separator never matches.
bool EntryMatches(const ArchiveEntry& e, const char* want)
{
    if (std::strlen(want) != e.nameLength) return false;
    for (int i = 0; i < e.nameLength; ++i) {
        unsigned char a = static_cast<unsigned char>(e.name[i]), b = static_cast<unsigned char>(want[i]);
        if (FoldAsciiCase(a) != FoldAsciiCase(b)) return false;
    }
    return true;
}

// The entry's stored bytes, or null when they do not lie inside the archive (a corrupt entry).
std::unique_ptr<uint8_t[]> ReadEntryData(ReadSource& src, const ArchiveEntry& e)
{
    int64_t offset = e.dataOffset;
    if (offset < 0) offset += src.size;
    if (offset < 0 || e.storedSize < 4 || offset + e.storedSize > src.size) return nullptr;
    std::unique_ptr<uint8_t[]> stored(new (std::nothrow) uint8_t[static_cast<size_t>(e.storedSize)]);
    if (!stored) return nullptr;
    src.Seek(static_cast<int>(offset), SEEK_FROM_START);
    if (!ReadExactly(src, stored.get(), e.storedSize)) return nullptr;
    return stored;
}

void CopyName(char* out, const char* text)
{
    std::strncpy(out, text, ARCHIVE_NAME_SIZE - 1);
    out[ARCHIVE_NAME_SIZE - 1] = '\0';
}

// Hands the codec's output on as a memory file (an empty one when unpacking failed).
int ResolveToMemory(DataArchive* archive, PackCodec& codec, char* out)
{
    std::shared_ptr<const uint8_t[]> bytes;
    int size = 0;
    if (codec.out && codec.outLength > 0) {
        bytes.reset(codec.out);
        size = codec.outLength;
        codec.out = nullptr;  // the block owns it now
    } else {
        bytes.reset(new uint8_t[1]);
    }
    uint32_t handle = RegisterMemoryBlock(std::move(bytes), size);
    if (!handle) {
        out[0] = '\0';
        return 0;
    }
    archive->lastBlock = handle;
    FormatMemoryFileName(handle, out);
    return 1;
}

// Writes the output into the private folder as "sbx" + two letters + the entry's name.
// On failure out keeps the requested name and nothing is left behind.
int ResolveToTempFile(DataArchive* archive, const ArchiveEntry& e, const PackCodec& codec, char* out)
{
    const std::string& folder = FilePrivateFolder();
    if (folder.empty()) return 0;
    std::string temp = folder + "/sbx";
    temp += static_cast<char>('A' + static_cast<uint8_t>(e.dataOffset) % 26);
    temp += static_cast<char>('A' + static_cast<uint8_t>(e.storedSize) % 26);
    temp.append(e.name, e.nameLength);
    if (temp.size() >= static_cast<size_t>(ARCHIVE_NAME_SIZE)) return 0;
    FileUnlink(temp.c_str());
    int fd = FileCreateExclusive(temp.c_str());
    if (fd < 0) return 0;
    bool written = codec.outLength <= 0 || FileWrite(fd, codec.out, codec.outLength) == codec.outLength;
    FileClose(fd);
    if (!written) {
        FileUnlink(temp.c_str());
        return 0;
    }
    CopyName(archive->lastTempFile, temp.c_str());
    CopyName(out, temp.c_str());
    return 1;
}

}  // namespace

void DataArchive::ReleaseExtraction()
{
    if (lastBlock) {
        UnregisterMemoryBlock(lastBlock);
        lastBlock = 0;
    }
    if (lastTempFile[0]) {
        FileUnlink(lastTempFile);  // a failed delete is ignored
        lastTempFile[0] = '\0';
    }
}

int ResolveArchivePath(DataArchive* archive, const char* name, char* out, int toMemory)
{
    if (archive) archive->ReleaseExtraction();
    out[0] = '\0';
    if (!name || !*name) return 0;
    size_t length = std::strlen(name);
    if (length >= static_cast<size_t>(ARCHIVE_NAME_SIZE)) return 0;  // refused, never cut
    std::memcpy(out, name, length + 1);

    FileStatus status;
    if (FileStat(name, status) && !status.isDirectory) return 1;
    if (!archive || !archive->enabled) return 0;
    if (!archive->path[0]) {
        archive->enabled = 0;
        return 0;
    }

    ReadSource src;
    if (!src.Open(archive->path) || src.size < ARCHIVE_TRAILER_SIZE) {
        archive->enabled = 0;
        return 0;
    }
    uint8_t trailer[ARCHIVE_TRAILER_SIZE];
    src.Seek(src.size - ARCHIVE_TRAILER_SIZE, SEEK_FROM_START);
    if (!ReadExactly(src, trailer, ARCHIVE_TRAILER_SIZE)) {
        out[0] = '\0';
        return 0;
    }
    if (std::memcmp(trailer, ARCHIVE_MAGIC, 3) != 0) {
        archive->enabled = 0;
        return 0;
    }
    int64_t directory = ReadLE32(trailer + 3);
    if (directory < 0) directory += src.size;
    if (directory < 0 || directory > src.size) {
        out[0] = '\0';
        return 0;
    }
    src.Seek(static_cast<int>(directory), SEEK_FROM_START);

    const char* want = LastComponent(name);
    ArchiveEntry entry;
    bool found = false;
    while (!found && ReadEntry(src, entry)) found = EntryMatches(entry, want);
    if (!found) {
        out[0] = '\0';
        return 0;
    }
    std::unique_ptr<uint8_t[]> stored = ReadEntryData(src, entry);
    src.Close();

    std::unique_ptr<PackCodec> codec(new (std::nothrow) PackCodec);
    if (!codec) return 0;
    codec->Reset();
    codec->mode = 1;
    // The result is not checked: a corrupt entry unpacks to nothing, and the loader that
    // asked fails on the empty file with its own code.
    if (stored) codec->Decode(stored.get(), entry.storedSize);
    stored.reset();
    int result = toMemory ? ResolveToMemory(archive, *codec, out) : ResolveToTempFile(archive, entry, *codec, out);
    codec->Reset();
    return result;
}

void SetArchivePaths(const BasicString& dataPath, const BasicString& mediaPath)
{
    struct Pair {
        DataArchive* archive;
        const BasicString* path;
    } pairs[] = {{gDataArchive, &dataPath}, {gMediaArchive, &mediaPath}};
    for (const Pair& p : pairs) {
        if (!p.archive) continue;
        p.archive->enabled = 1;
        p.archive->ReleaseExtraction();
        p.archive->lastTempFile[0] = '\0';
        p.archive->path[0] = '\0';
        if (p.path->len < static_cast<uint32_t>(ARCHIVE_NAME_SIZE)) CopyName(p.archive->path, p.path->c_str());
    }
}

void CreateArchives()
{
    DestroyArchives();
    gMediaArchive = new DataArchive;
    gDataArchive = new DataArchive;
}

void DestroyArchives()
{
    for (DataArchive** slot : {&gMediaArchive, &gDataArchive}) {
        DataArchive* archive = *slot;
        if (!archive) continue;
        archive->enabled = 1;
        archive->ReleaseExtraction();
        archive->path[0] = '\0';
        archive->lastTempFile[0] = '\0';
        delete archive;
        *slot = nullptr;
    }
    FileRemovePrivateFolder();
}
