// Test-only archive writer: entries packed with the codec's mode 1, a directory, the "sbX"
// trailer; every field can be forged to build hostile archives.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/pack_codec.h"

struct ArchiveItem {
    std::string name;
    std::string bytes;       // unpacked contents
    bool raw = false;        // true: `bytes` are the stored data as they stand
    bool forgeOffset = false;
    int32_t dataOffset = 0;  // used when forgeOffset
    bool forgeSize = false;
    int32_t storedSize = 0;  // used when forgeSize
};

struct ArchiveLayout {
    std::string prefix;             // bytes before the archive (an archive appended to a file)
    bool negativeOffsets = false;   // offsets from the end
    bool terminator = true;         // the directory's closing 0
    bool forgeDirectory = false;
    int32_t directoryOffset = 0;    // used when forgeDirectory
    std::string magic = "sbX";
};

// Packs with a codec the caller keeps, so an archive of thousands of entries makes one.
inline std::string PackEntry(PackCodec& codec, const std::string& bytes)
{
    codec.Reset();
    codec.mode = 1;
    int n = codec.Encode(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    std::string packed(reinterpret_cast<const char*>(codec.out), static_cast<size_t>(n));
    codec.Reset();
    return packed;
}

inline std::string PackEntry(const std::string& bytes)
{
    auto codec = std::make_unique<PackCodec>();
    return PackEntry(*codec, bytes);
}

inline void PutLE32(std::string& out, int32_t v)
{
    for (int i = 0; i < 4; ++i) out += static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
}

inline std::string BuildArchive(const std::vector<ArchiveItem>& items, const ArchiveLayout& layout = {})
{
    std::string data = layout.prefix;
    std::vector<int32_t> offsets, sizes;
    auto codec = std::make_unique<PackCodec>();
    for (const ArchiveItem& item : items) {
        std::string stored = item.raw ? item.bytes : PackEntry(*codec, item.bytes);
        offsets.push_back(static_cast<int32_t>(data.size()));
        sizes.push_back(static_cast<int32_t>(stored.size()));
        data += stored;
    }
    int32_t directory = static_cast<int32_t>(data.size());
    std::string dir;
    for (size_t i = 0; i < items.size(); ++i) {
        dir += static_cast<char>(items[i].name.size());
        dir += items[i].name;
        PutLE32(dir, items[i].forgeOffset ? items[i].dataOffset : offsets[i]);
        PutLE32(dir, items[i].forgeSize ? items[i].storedSize : sizes[i]);
    }
    if (layout.terminator) dir += '\0';
    data += dir;
    int64_t total = static_cast<int64_t>(data.size()) + 7;
    if (layout.negativeOffsets) {
        // Rewrite the offsets as counted from the end.
        data.resize(directory);
        dir.clear();
        for (size_t i = 0; i < items.size(); ++i) {
            dir += static_cast<char>(items[i].name.size());
            dir += items[i].name;
            int32_t offset = items[i].forgeOffset ? items[i].dataOffset : static_cast<int32_t>(offsets[i] - total);
            PutLE32(dir, offset);
            PutLE32(dir, items[i].forgeSize ? items[i].storedSize : sizes[i]);
        }
        if (layout.terminator) dir += '\0';
        data += dir;
        directory = static_cast<int32_t>(directory - total);
    }
    data += layout.magic;
    PutLE32(data, layout.forgeDirectory ? layout.directoryOffset : directory);
    return data;
}
