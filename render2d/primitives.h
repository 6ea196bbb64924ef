// The polygon batch: vertices built one by one and drawn in one call.
#pragma once
#include <cstdint>

#include "core/grow_array.h"

// One batch vertex; the colour bytes follow the floats (the arrays share this stride).
struct PolyVertex {
    float x, y;  // screen pixels
    float u, v;  // texture coordinates
    uint8_t r, g, b, a;
};
static_assert(sizeof(PolyVertex) == 20, "PolyVertex is a GL stride");

struct PolyBatch {
    int32_t stripPending = 0;  // 1 after NewPolygonStrip until the next vertex
    float invTexHeight = 0.0f;
    float invTexWidth = 0.0f;
    int32_t usesColours = 0;
    int32_t mode = 0;  // 0 fan, 1 triangle list, 2 strip
    GrowArray<PolyVertex> vertices;
};

extern PolyBatch gPolyBatch;

inline constexpr int POLYGON_FAN = 0;
inline constexpr int POLYGON_TRIANGLES = 1;
inline constexpr int POLYGON_STRIP = 2;
