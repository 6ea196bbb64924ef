// Setting cel shading's brightness ramp, from the renderer and from a program's array.
#include <algorithm>
#include <cstdint>

#include "core/dim_array.h"
#include "core/saturate.h"
#include "objects3d/objects3d.h"
#include "render3d/rainbows3d.h"

void Rainbows3D::SetCelRamp(const uint8_t* bytes, int n)
{
    CelRamp.Clear();
    if (n <= 0 || bytes == nullptr) {
        CelRamp.Append(255);
    } else {
        CelRamp.Reserve(n);
        std::copy(bytes, bytes + n, CelRamp.data);
        CelRamp.count = n;
    }
    // Each texture is rebuilt once, at its part's next cel draw.
    for (int o = 0; o < objects.count; ++o) {
        ObjectRecord& record = objects.data[o];
        for (int p = 0; p < record.parts.count; ++p) DeleteGlTexture(record.parts.data[p].celTexture);
    }
}

void SetCelRamp3D(DimArray<double>& array)
{
    if (!gRainbows3D) return;
    int n = array.size0;
    DimArray<unsigned char> bytes;
    bytes.Dim(n, 0, 0, 0);
    for (int i = 0; i < n; ++i) {
        // 16 bits kept in 8: values above 1 wrap. NaN gives 0, huge values the 16-bit limits.
        int scaled = std::clamp(SaturateToInt(array.At(i, 0, 0, 0) * 255), INT16_MIN, INT16_MAX);
        bytes.At(i, 0, 0, 0) = static_cast<uint8_t>(static_cast<int16_t>(scaled));
    }
    static_cast<void>(bytes.At(0, 0, 0, 0));  // an empty array fails here: out of bounds, the program ends
    if (n <= 0) return;
    gRainbows3D->SetCelRamp(bytes.data, n);
}
