// Path resolution: disk first, then the archive's directory; entries unpack into a
// registered memory block or a file in the private extraction folder.
#include "files/data_archive.h"

#include <algorithm>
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

// The directory's bytes come in blocks and are parsed in memory: a directory of 5,000 entries
// takes a few reads instead of three per entry. Its length is stated nowhere, and a directory
// that comes before the entries' data must not make a lookup read that data.
constexpr int DIRECTORY_BLOCK = 64 * 1024;
// The largest entry: a length byte, 255 bytes of name, two offsets.
constexpr int LARGEST_ENTRY = 1 + 255 + 8;

// The directory as a run of entries, from its start to the terminator or the end of the data.
// Nothing outlives the lookup: each one reads the directory afresh.
class DirectoryWalk {
public:
    explicit DirectoryWalk(ReadSource& src) : src_(src) {}

    // The next entry; false at the terminator, at the end of the data or on a read failure.
    bool Next(ArchiveEntry& e)
    {
        if (!Have(1) || bytes_[at_] == 0) return false;
        int nameLength = bytes_[at_];
        if (!Have(1 + nameLength + 8)) return false;
        const uint8_t* p = bytes_.get() + at_;
        e.nameLength = static_cast<uint8_t>(nameLength);
        std::memcpy(e.name, p + 1, static_cast<size_t>(nameLength));
        e.name[nameLength] = '\0';
        e.dataOffset = ReadLE32(p + 1 + nameLength);
        e.storedSize = ReadLE32(p + 5 + nameLength);
        at_ += 1 + nameLength + 8;
        return true;
    }

private:
    // n (at most LARGEST_ENTRY) unparsed bytes at hand, reading the next block behind those
    // left when needed.
    bool Have(int n)
    {
        if (end_ - at_ >= n) return true;
        if (ended_) return false;
        int kept = end_ - at_;
        // What the size says is left, so a small directory costs no more than its bytes.
        int want = static_cast<int>(std::clamp<int64_t>(src_.size64 - src_.pos64, n, DIRECTORY_BLOCK));
        if (!bytes_) bytes_.reset(new uint8_t[DIRECTORY_BLOCK + LARGEST_ENTRY]);
        std::memmove(bytes_.get(), bytes_.get() + at_, static_cast<size_t>(kept));
        int got = 0;
        if (!src_.Read(bytes_.get() + kept, want, &got) || got < want) ended_ = true;
        at_ = 0;
        end_ = kept + (got > 0 ? got : 0);
        return end_ >= n;
    }

    ReadSource& src_;
    std::unique_ptr<uint8_t[]> bytes_;  // the unparsed bytes run from at_ to end_
    int at_ = 0;
    int end_ = 0;
    bool ended_ = false;
};

const char* LastComponent(const char* name)
{
    const char* last = name;
    for (const char* p = name; *p; ++p)
        if (*p == '/' || *p == '\\') last = p + 1;
    return last;
}

// All nameLength bytes against the request, so a name holding a NUL or a separator never matches.
bool EntryMatches(const ArchiveEntry& e, const char* want, size_t wantLength)
{
    if (wantLength != e.nameLength) return false;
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
    const size_t wantLength = std::strlen(want);
    ArchiveEntry entry;
    bool found = false;
    DirectoryWalk walk(src);
    while (!found && walk.Next(entry)) found = EntryMatches(entry, want, wantLength);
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
