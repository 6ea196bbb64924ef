// Archive lookups in a data archive of 5,000 entries: resolving the last entry (the lookup
// walks the whole directory, then unpacks the entry) against one read of the directory's bytes
// alone. Nothing is kept between lookups, so each one reads the directory afresh and should
// cost a small multiple of one directory read.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "files/data_archive.h"
#include "files/file_channels.h"
#include "tests/files/archive_writer.h"

namespace {

namespace fs = std::filesystem;

constexpr int ENTRIES = 5000;

std::string EntryName(int i) { return "sprite_" + std::to_string(i) + ".png"; }

// The archive in a folder of its own, which is also the current directory while it lives
// (a lookup first asks the disk for the name, as every resolve does).
class BenchArchive {
public:
    BenchArchive()
    {
        folder_ = fs::temp_directory_path() / ("ruckus-archive-bench-" + std::to_string(::getpid()));
        fs::create_directories(folder_);
        oldDir_ = fs::current_path();
        fs::current_path(folder_);
        std::vector<ArchiveItem> items;
        for (int i = 0; i < ENTRIES; ++i) items.push_back({EntryName(i), "pixels of sprite " + std::to_string(i)});
        std::string bytes = BuildArchive(items);
        if (FILE* f = std::fopen("game.dat", "wb")) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        // The trailer's directory offset.
        const uint8_t* t = reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size() - 4;
        directory_ = static_cast<int>(t[0] | t[1] << 8 | t[2] << 16 | static_cast<uint32_t>(t[3]) << 24);
        directoryBytes_ = static_cast<int>(bytes.size()) - directory_;
        CreateArchives();
        SetArchivePaths("game.dat", "game.dat");
    }
    ~BenchArchive()
    {
        DestroyArchives();
        fs::current_path(oldDir_);
        fs::remove_all(folder_);
    }
    int directory() const { return directory_; }
    int directoryBytes() const { return directoryBytes_; }

private:
    fs::path folder_;
    fs::path oldDir_;
    int directory_ = 0;
    int directoryBytes_ = 0;
};

// Open the archive, read the directory's bytes in one read, close: the least a lookup must do.
void BM_DirectoryRead(benchmark::State& state)
{
    BenchArchive archive;
    std::vector<uint8_t> block(static_cast<size_t>(archive.directoryBytes()));
    for (auto _ : state) {
        ReadSource src;
        src.Open("game.dat");
        src.Seek(archive.directory(), SEEK_FROM_START);
        src.Read(block.data(), archive.directoryBytes());
        benchmark::DoNotOptimize(block.data());
    }
    state.counters["directory_KB"] = archive.directoryBytes() / 1024.0;
}

// The last entry of the directory, resolved as a loader resolves it.
void BM_LookupLastEntry(benchmark::State& state)
{
    BenchArchive archive;
    const std::string name = "media/" + EntryName(ENTRIES - 1);
    char out[ARCHIVE_NAME_SIZE];
    for (auto _ : state) {
        if (!ResolveArchivePath(gDataArchive, name.c_str(), out, 1)) state.SkipWithError("entry not found");
        benchmark::DoNotOptimize(out);
    }
}

}  // namespace

BENCHMARK(BM_DirectoryRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupLastEntry)->Unit(benchmark::kMicrosecond);
