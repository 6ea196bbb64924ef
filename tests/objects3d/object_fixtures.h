// Object-file fixtures written byte by byte, apart from the product's writer, and helpers for
// the error log and the load budget.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "files/error_log.h"
#include "objects3d/object_store.h"
#include "platform/system.h"
#include "tests/support/test_support.h"

namespace objtest {

class ByteBuilder {
public:
    ByteBuilder& U8(uint8_t v)
    {
        s.push_back(static_cast<char>(v));
        return *this;
    }
    ByteBuilder& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i) U8(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    ByteBuilder& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
    ByteBuilder& F32(float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        return U32(u);
    }
    ByteBuilder& F64(double v)
    {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        U32(static_cast<uint32_t>(u));
        return U32(static_cast<uint32_t>(u >> 32));
    }
    std::string s;
};

struct DddVertexSpec {
    float x, y, z;
    uint8_t normal, colour;
};

// A ".ddd" 2.0 file: header, colours, pairs, then frames of the given vertices.
inline std::string Ddd2(const std::vector<uint32_t>& colours, const std::vector<float>& pairs,
                        const std::vector<std::vector<DddVertexSpec>>& frames, double version = 2.0)
{
    ByteBuilder b;
    b.U32(0x00C6B317u).F64(version).I32(static_cast<int32_t>(frames.size()));
    b.I32(static_cast<int32_t>(colours.size())).I32(static_cast<int32_t>(pairs.size() / 2));
    for (uint32_t c : colours) b.U32(c);
    for (float f : pairs) b.F32(f);
    for (const auto& frame : frames) {
        b.I32(static_cast<int32_t>(frame.size()));
        for (const DddVertexSpec& v : frame) b.F32(v.x).F32(v.y).F32(v.z).U8(v.normal).U8(v.colour);
    }
    return b.s;
}

// One strip triangle, red: marker then three corners, with three pairs.
inline std::string SmallDdd2()
{
    return Ddd2({0xFFFFFFFEu, 0x000000FFu}, {0, 0, 0.25f, 0.5f, 1, 1, 0.5f, 0.75f},
                {{{0, 0, 0, 0, 0}, {1, 2, 3, 5, 1}, {4, 5, 6, 32, 1}, {7, 8, 9, 161, 1}}});
}

// The packed layout: one frame (offset 128, scale 0.5 on each axis).
inline std::string SmallDddPacked(double version = 1.5)
{
    ByteBuilder b;
    b.U32(0x00C6B317u).F64(version).I32(1).I32(2).I32(4);
    b.U32(0xFFFFFFFEu).U32(0x0000FF00u);
    for (float f : {0.0f, 0.0f, 0.25f, 0.5f, 1.0f, 1.0f, 0.5f, 0.75f}) b.F32(f);
    b.I32(4);
    for (float f : {128.0f, 128.0f, 128.0f, 0.5f, 0.5f, 0.5f}) b.F32(f);
    const uint8_t v[4][5] = {{0, 0, 0, 0, 0}, {128, 0, 255, 5, 1}, {130, 128, 128, 6, 1}, {128, 132, 128, 7, 1}};
    for (const auto& row : v)
        for (uint8_t x : row) b.U8(x);
    return b.s;
}

// Points $TEMP at a scratch folder so the error log can be read back.
class LogCapture {
public:
    LogCapture() { SetEnvVariable("TEMP", folder_.path().c_str()); }
    std::string Text() const { return ReadFileBytes(folder_.path() / "ErrorLog.txt"); }

private:
    SavedEnv saved_{"TEMP"};
    ScratchFolder folder_;
};

// Sets the load budget for one test.
class BudgetLimit {
public:
    explicit BudgetLimit(int64_t bytes) : saved_(ObjectLoadBudget()) { SetObjectLoadBudget(bytes); }
    ~BudgetLimit() { SetObjectLoadBudget(saved_); }
    BudgetLimit(const BudgetLimit&) = delete;
    BudgetLimit& operator=(const BudgetLimit&) = delete;

private:
    int64_t saved_;
};

}  // namespace objtest
