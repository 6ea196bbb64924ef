// String append and concatenation against std::string, number text both ways, and building,
// replacing and splitting at scale against plain C++ in the same run (ratios printed at the end).
#include "core/basic_string.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "ratio_report.h"
#include "core/string_functions.h"
#include "core/string_split.h"

namespace {

// Small appends: BasicString grows by the need in 16-byte steps while small, then by half.
void BM_AppendBasicString(benchmark::State& state)
{
    // range(0) is the number of five-byte pieces: 16 and 256 pieces (80 and 1,280 bytes) grow only
    // in 16-byte steps, while 4096 pieces (20,480 bytes) pass STRING_GEOMETRIC_FROM and switch to
    // growing by half.
    const int pieces = static_cast<int>(state.range(0));
    for (auto _ : state) {
        BasicString s;
        for (int i = 0; i < pieces; ++i) s += "word ";
        benchmark::DoNotOptimize(s.buf);
    }
    // Items are appends, not bytes, so the three sizes compare per append with the std::string
    // runs.
    state.SetItemsProcessed(state.iterations() * pieces);
}
BENCHMARK(BM_AppendBasicString)->Arg(16)->Arg(256)->Arg(4096);

void BM_AppendStdString(benchmark::State& state)
{
    const int pieces = static_cast<int>(state.range(0));
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < pieces; ++i) s += "word ";
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * pieces);
}
BENCHMARK(BM_AppendStdString)->Arg(16)->Arg(256)->Arg(4096);

void BM_ConcatBasicString(benchmark::State& state)
{
    BasicString name("player");
    for (auto _ : state) {
        // Each Concat builds a new BasicString from the one before, and the last step turns 12345
        // into text, so three temporaries are made, against std::to_string and operator+ below.
        BasicString s = Concat(Concat(Concat("score of ", name), ": "), 12345);
        benchmark::DoNotOptimize(s.buf);
    }
}
BENCHMARK(BM_ConcatBasicString);

void BM_ConcatStdString(benchmark::State& state)
{
    std::string name("player");
    for (auto _ : state) {
        std::string s = "score of " + name + ": " + std::to_string(12345);
        benchmark::DoNotOptimize(s.data());
    }
}
BENCHMARK(BM_ConcatStdString);

void BM_DoubleToText(benchmark::State& state)
{
    double x = 1.0 / 3.0;
    for (auto _ : state) {
        // The string is constructed inside the loop, so each timing includes the conversion of 1/3
        // to text and its buffer allocation.
        BasicString s(x);
        benchmark::DoNotOptimize(s.buf);
    }
}
BENCHMARK(BM_DoubleToText);

void BM_TextToNumber(benchmark::State& state)
{
    // TextToNumber takes only the leading number and stops at " rest": blanks, sign, digits, point
    // and exponent give -12345.678e-2, which is -123.45678.
    BasicString s(" -12345.678e-2 rest");
    for (auto _ : state) benchmark::DoNotOptimize(TextToNumber(s));
}
BENCHMARK(BM_TextToNumber);

// A text built one character at a time, as a translated program builds one.
constexpr int BUILT_CHARS = 300000;

void BM_BuildByCharBasicString(benchmark::State& state)
{
    for (auto _ : state) {
        BasicString s;
        // Below 4096 bytes of capacity every 16th append reallocates, since a capacity of 16 holds
        // 15 bytes and the next need of 16 gets 32; above it each regrowth adds at least half of
        // the capacity.
        for (int i = 0; i < BUILT_CHARS; ++i) s += "x";
        benchmark::DoNotOptimize(s.buf);
    }
    state.SetItemsProcessed(state.iterations() * BUILT_CHARS);
}
BENCHMARK(BM_BuildByCharBasicString)->Unit(benchmark::kMillisecond);

void BM_BuildByCharStdString(benchmark::State& state)
{
    for (auto _ : state) {
        std::string s;
        for (int i = 0; i < BUILT_CHARS; ++i) s += "x";
        benchmark::DoNotOptimize(s.data());
    }
    state.SetItemsProcessed(state.iterations() * BUILT_CHARS);
}
BENCHMARK(BM_BuildByCharStdString)->Unit(benchmark::kMillisecond);

// 256 KB of "ab, " repeated: 65,536 occurrences of ", " to replace by ";".
std::string ReplaceText()
{
    std::string text;
    // 65,536 times four bytes makes 262,144 bytes, and the text ends with a match.
    for (int i = 0; i < 65536; ++i) text += "ab, ";
    return text;
}

void BM_ReplaceAllBasicString(benchmark::State& state)
{
    // The std::string is kept so the byte count matches the plain C++ run, which reports the same
    // size.
    const std::string plain = ReplaceText();
    const BasicString text(plain.c_str());
    const BasicString find(", ");
    const BasicString replacement(";");
    for (auto _ : state) {
        BasicString result = ReplaceAll(text, find, replacement);
        benchmark::DoNotOptimize(result.buf);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(plain.size()));
}
BENCHMARK(BM_ReplaceAllBasicString)->Unit(benchmark::kMillisecond);

void BM_ReplaceAllStdString(benchmark::State& state)
{
    const std::string text = ReplaceText();
    for (auto _ : state) {
        std::string result;
        size_t from = 0;
        // Copies the run before each ", " and then ";", and resumes two bytes past the match; the
        // result is 196,608 bytes, three for every four.
        for (size_t at; (at = text.find(", ", from)) != std::string::npos; from = at + 2)
            result.append(text, from, at - from).append(";");
        // Appends the text after the last match, which is empty here because the text ends in ",
        // ".
        result.append(text, from, std::string::npos);
        benchmark::DoNotOptimize(result.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReplaceAllStdString)->Unit(benchmark::kMillisecond);

// 20,000 comma-separated fields, as a line of a large data file.
std::string SplitText()
{
    std::string text;
    // Every field, the last one included, is followed by a comma.
    for (int i = 0; i < 20000; ++i) text += "field" + std::to_string(i) + ",";
    return text;
}

void BM_SplitStringBasicString(benchmark::State& state)
{
    const std::string plain = SplitText();
    const BasicString text(plain.c_str());
    const BasicString delimiters(",");
    for (auto _ : state) {
        DimArray<BasicString> fields;
        // The array is declared inside the loop, so the time of filling it from empty is measured
        // on each iteration.
        benchmark::DoNotOptimize(SplitString(text, fields, delimiters, 0));
    }
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_SplitStringBasicString)->Unit(benchmark::kMillisecond);

void BM_SplitStringStdString(benchmark::State& state)
{
    const std::string text = SplitText();
    for (auto _ : state) {
        std::vector<std::string> fields;
        size_t from = 0;
        for (size_t at; (at = text.find(',', from)) != std::string::npos; from = at + 1)
            fields.emplace_back(text, from, at - from);
        // A final field is added only when text follows the last comma; here none does, so there
        // are exactly 20,000 fields.
        if (from < text.size()) fields.emplace_back(text, from);
        benchmark::DoNotOptimize(fields.data());
    }
    state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_SplitStringStdString)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Each pair is printed as runtime time over plain time, marked yes or NO against its limit,
    // and skipped when a filter left either benchmark out.
    return ratio_report::Main(argc, argv,
                              {{"BM_BuildByCharBasicString", "BM_BuildByCharStdString", 20},
                               {"BM_ReplaceAllBasicString", "BM_ReplaceAllStdString", 50},
                               {"BM_SplitStringBasicString", "BM_SplitStringStdString", 50}});
}
