// INI loading: files of many one-pair sections (the shape that made every growth of the
// section list copy all sections so far), with the heap the loaded document keeps.
#include "files/ini_file.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "files/data_archive.h"

namespace {

// "[s<i>]" and "k=v" lines: about 13 bytes a section.
std::string WriteSections(int sections)
{
    std::string path = (std::filesystem::temp_directory_path() /
                        ("ruckus-ini-bench-" + std::to_string(sections) + ".ini"))
                           .string();
    std::string text;
    for (int i = 0; i < sections; ++i) text += "[s" + std::to_string(i) + "]\nk=v\n";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    return path;
}

size_t HeapInUse()
{
    struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

void BM_IniLoadSections(benchmark::State& state)
{
    const int sections = static_cast<int>(state.range(0));
    std::string path = WriteSections(sections);
    CreateArchives();
    SetArchivePaths("", "");
    size_t kept = 0;
    for (auto _ : state) {
        auto doc = std::make_unique<IniFile>();
        size_t before = HeapInUse();
        doc->Load(path.c_str());
        kept = HeapInUse() - before;
        if (doc->sections.count != sections) state.SkipWithError("section count differs");
        benchmark::DoNotOptimize(doc->sections.data);
    }
    DestroyArchives();
    state.counters["file_KB"] = static_cast<double>(std::filesystem::file_size(path)) / 1024.0;
    state.counters["heap_MB"] = static_cast<double>(kept) / (1024.0 * 1024.0);
    std::filesystem::remove(path);
}

}  // namespace

BENCHMARK(BM_IniLoadSections)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(1);
