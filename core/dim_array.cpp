// The array template's shared helpers (element counts, the bounds report) and its
// instantiations for the runtime's own element types.
#include "core/dim_array.h"

#include "core/debug_output.h"
#include "core/saturate.h"
#include "core/string_functions.h"

namespace {

constexpr int64_t kCountTooLarge = static_cast<int64_t>(INT_MAX) + 1;

// "[" + the number right-aligned in at least 4 characters + "]".
void AppendBracketed(BasicString& text, int value)
{
    text += "[";
    text += FormatFixed(4, 0, value);
    text += "]";
}

}  // namespace

int64_t ArrayElementCount(int d0, int d1, int d2, int d3)
{
    int64_t count = std::max(0, d0);
    for (int d : {d1, d2, d3}) {
        // Each factor is at most INT_MAX, so the product cannot leave int64 before the test.
        count *= std::max(1, d);
        if (count >= kCountTooLarge) return kCountTooLarge;
    }
    return count;
}

int ClampedProductToInt(int64_t a, int64_t b, int64_t c)
{
    // Operands are ints, so each product fits int64; clamping the first keeps the second
    // in range and changes neither its sign nor whether it fits.
    return static_cast<int>(ClampToInt(ClampToInt(a * b) * c));
}

void ReportArrayBounds(int dims, const int sizes[4], const int indices[4])
{
    BasicString sizeText;
    BasicString indexText;
    AppendBracketed(sizeText, sizes[0]);
    AppendBracketed(indexText, indices[0]);
    for (int k = 1; k < dims && sizes[k] > 0; ++k) {
        AppendBracketed(sizeText, sizes[k]);
        AppendBracketed(indexText, indices[k]);
    }
    BasicString line = Concat("bounds: ", sizeText);
    line += "\n";
    DebugOutput(line);
    line = Concat("access: ", indexText);
    line += "\n";
    DebugOutput(line);
}

template struct DimArray<BasicString>;
template struct DimArray<unsigned char>;
template struct DimArray<double>;
template struct DimArray<int>;
