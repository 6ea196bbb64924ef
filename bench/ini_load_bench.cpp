// INI loading: files of many one-pair sections (the shape that made every growth of the
// section list copy all sections so far), with the heap the loaded document keeps. And a
// document of 20,000 keys saved against the same document loaded: the save builds its text
// once (built piece by piece it took time with the square of its size).
#include "files/ini_file.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "files/data_archive.h"

namespace {

// The text as a file in the temporary folder; its path.
std::string WriteBenchFile(const std::string& stem, const std::string& text)
{
    std::string path = (std::filesystem::temp_directory_path() / (stem + ".ini")).string();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    return path;
}

// "[s<i>]" and "k=v" lines: about 13 bytes a section.
std::string WriteSections(int sections)
{
    std::string text;
    for (int i = 0; i < sections; ++i) text += "[s" + std::to_string(i) + "]\nk=v\n";
    return WriteBenchFile("ruckus-ini-bench-" + std::to_string(sections), text);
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

// "key<i>=value <i>" lines, 100 keys to a section: a settings file of the given size.
std::string WriteKeys(int keys)
{
    std::string text;
    for (int i = 0; i < keys; ++i) {
        if (i % 100 == 0) text += "[section" + std::to_string(i / 100) + "]\r\n";
        text += "key" + std::to_string(i) + "=value " + std::to_string(i) + "\r\n";
    }
    return WriteBenchFile("ruckus-ini-keys-bench-" + std::to_string(keys), text);
}

void BM_IniLoadKeys(benchmark::State& state)
{
    std::string path = WriteKeys(static_cast<int>(state.range(0)));
    CreateArchives();
    SetArchivePaths("", "");
    for (auto _ : state) {
        IniFile doc;
        doc.Load(path.c_str());
        benchmark::DoNotOptimize(doc.sections.data);
    }
    DestroyArchives();
    std::filesystem::remove(path);
}

// A document of keys loaded from its file, which goes when the document does.
struct LoadedKeys {
    explicit LoadedKeys(int keys) : path(WriteKeys(keys))
    {
        CreateArchives();
        SetArchivePaths("", "");
        doc.Load(path.c_str());
    }
    ~LoadedKeys()
    {
        doc.Reset();
        DestroyArchives();
        std::filesystem::remove(path);
    }
    std::string path;
    IniFile doc;
};

// The whole write-back: the text, then the file replaced (written, synced, renamed).
void BM_IniSaveKeys(benchmark::State& state)
{
    LoadedKeys loaded(static_cast<int>(state.range(0)));
    for (auto _ : state) loaded.doc.Save();
    state.counters["file_KB"] = static_cast<double>(std::filesystem::file_size(loaded.path)) / 1024.0;
}

// The text alone, without the file.
void BM_IniTextKeys(benchmark::State& state)
{
    LoadedKeys loaded(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(loaded.doc.ToText().buf);
}

}  // namespace

BENCHMARK(BM_IniLoadSections)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_IniLoadKeys)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IniSaveKeys)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IniTextKeys)->Arg(20000)->Unit(benchmark::kMillisecond);
