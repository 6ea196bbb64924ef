// The "DDDA" text object format: words, numbers, the parsed model and its conversion into a
// mesh part of one fan per polygon.
#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/basic_string.h"
#include "core/saturate.h"
#include "objects3d/block_reader.h"
#include "objects3d/object_store.h"

namespace {

constexpr int WORD_SIZE = 1024;
constexpr int COMMENT_LIMIT = 512;
constexpr float DDDA_VERSION_MAX = 1.1f;
constexpr float DDDA_NORMALS_FROM = 1.1f;

bool IsBlank(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text's words one after another, with the checks that bound what a count may claim.
class DddaText {
public:
    DddaText(ReadSource& source, char* word) : in_(source), word_(word)
    {
        int64_t size = in_.Remaining();
        length_ = size;
        // Each number takes a byte and a blank; a text that ends early still reads its missing
        // numbers as 0, which an honest text needs at most a few times per byte.
        budget_ = 8 * size + 64;
    }

    // The next word into the buffer (its first 1023 characters); false at the end of the text.
    bool NextWord()
    {
        std::memset(word_, 0, WORD_SIZE);
        int length = 0;
        bool started = false;
        for (;;) {
            int c = in_.Next();
            if (c < 0) return started;
            if (c == '#') {
                for (int i = 0; i < COMMENT_LIMIT; ++i) {
                    int d = in_.Next();
                    if (d < 0 || d == '\n') break;
                }
                if (started) return true;
                continue;
            }
            if (IsBlank(c)) {
                if (started) return true;
                continue;
            }
            started = true;
            if (length < WORD_SIZE - 1) word_[length++] = static_cast<char>(c);
        }
    }

    // The next number, 0 when the text has ended; false once the text has yielded more numbers
    // than any honest text of its length could.
    bool Number(float& value)
    {
        if (--budget_ < 0) return false;
        value = NextWord() ? DddaWordValue(word_) : 0.0f;
        return true;
    }

    // A count: truncated, 0 or negative giving 0; false when larger than the text in bytes.
    bool Count(int& count)
    {
        float value;
        if (!Number(value)) return false;
        count = SaturateToInt(value);
        if (count < 0) count = 0;
        return count <= length_;
    }
    bool Index(int& index)
    {
        float value;
        if (!Number(value)) return false;
        index = SaturateToInt(value);
        return true;
    }
    // Room to reserve for count elements: never more than the numbers left to read.
    int Room(int64_t count) const { return static_cast<int>(std::min<int64_t>({count, budget_, INT32_MAX - 1})); }

private:
    BlockReader in_;
    char* word_;
    int64_t length_ = 0;
    int64_t budget_ = 0;
};

template <typename T>
void ExactSteps(GrowArray<T>& list, int room)
{
    list.growStep = list.minCapacity = 1;
    if (room > 0) list.Reserve(room);  // room + 1: appending the last one does not regrow
}

bool ParseBody(DddaText& text, DddaModel& model)
{
    float value;
    if (!text.Number(value)) return false;
    model.version = value;
    if (model.version > DDDA_VERSION_MAX) return false;
    const bool normals = model.version >= DDDA_NORMALS_FROM;
    int pairs;
    if (!text.Count(pairs)) return false;
    ExactSteps(model.texCoords, text.Room(2 * int64_t{pairs}));
    for (int64_t i = 0; i < 2 * int64_t{pairs}; ++i) {
        if (!text.Number(value)) return false;
        model.texCoords.Append(value);
    }
    int polygons;
    if (!text.Count(polygons)) return false;
    ExactSteps(model.polygons, text.Room(polygons));
    for (int p = 0; p < polygons; ++p) {
        DddaFace face;
        int corners;
        if (!text.Index(face.red) || !text.Index(face.green) || !text.Index(face.blue) || !text.Count(corners)) {
            return false;
        }
        ExactSteps(face.vertexIndices, text.Room(corners));
        ExactSteps(face.texIndices, text.Room(corners));
        for (int c = 0; c < corners; ++c) {
            int vi, ti;
            if (!text.Index(vi) || !text.Index(ti)) return false;
            face.vertexIndices.Append(vi);
            face.texIndices.Append(ti);
        }
        model.polygons.Append(std::move(face));
    }
    int frames;
    if (!text.Count(frames)) return false;
    ExactSteps(model.frames, text.Room(frames));
    for (int f = 0; f < frames; ++f) {
        GrowArray<DddaVertex> list;
        int n;
        if (!text.Count(n)) return false;
        ExactSteps(list, text.Room(n));
        for (int k = 0; k < n; ++k) {
            DddaVertex v{};
            if (!text.Number(v.x) || !text.Number(v.y) || !text.Number(v.z)) return false;
            if (normals && (!text.Number(v.nx) || !text.Number(v.ny) || !text.Number(v.nz))) return false;
            list.Append(v);
        }
        model.frames.Append(std::move(list));
    }
    return true;
}

}  // namespace

float DddaWordValue(const char* word)
{
    // The runtime's one decimal reader: sign, digits, point, exponent; no hex, inf or nan.
    return static_cast<float>(TextToNumber(word));
}

void DddaModel::Empty()
{
    polygons.Release();
    texCoords.Release();
    frames.Release();
    version = 0.0f;
}

int ReadDddaFile(DddaModel& model, const char* name)
{
    model.Empty();
    if (!name || std::strlen(name) >= 1024) return 0;
    ReadSource source;
    if (!source.Open(name)) return 0;
    DddaText text(source, model.word);
    if (!text.NextWord() || std::strcmp(model.word, "DDDA") != 0) return 0;
    if (!ParseBody(text, model)) {
        model.Empty();
        return 0;
    }
    return 1;
}

int ConvertDddaToMesh(const DddaModel& model, MeshObjectX& part)
{
    part.Clear(true);
    part.normalsValid = 1;
    const int pairs = model.texCoords.count / 2;
    int64_t perFrame = model.polygons.count;
    for (int p = 0; p < model.polygons.count; ++p) perFrame += model.polygons.data[p].vertexIndices.count;
    if (int64_t{model.frames.count} * (perFrame < 512 ? 512 : perFrame) > gMaxPartVertices) {
        part.Clear(true);
        return 0;
    }
    part.frames.Reserve(model.frames.count);
    for (int f = 0; f < model.frames.count; ++f) {
        const GrowArray<DddaVertex>& vertices = model.frames.data[f];
        MeshFrame& frame = part.frames.data[f];
        part.frames.count = f + 1;
        frame.source.Reserve(static_cast<int>(perFrame));
        for (int p = 0; p < model.polygons.count; ++p) {
            const DddaFace& face = model.polygons.data[p];
            MeshVertex marker;
            marker.colour = GROUP_FAN;
            marker.rgba[0] = marker.rgba[1] = marker.rgba[2] = marker.rgba[3] = 1.0f;
            frame.source.Append(marker);
            const uint32_t colour = static_cast<uint32_t>(face.red & 0xFF) | static_cast<uint32_t>(face.green & 0xFF) << 8 |
                                    static_cast<uint32_t>(face.blue & 0xFF) << 16;
            for (int c = 0; c < face.vertexIndices.count; ++c) {
                int vi = face.vertexIndices.data[c];
                int ti = face.texIndices.data[c];
                if (vi < 0 || vi >= vertices.count || (pairs > 0 && (ti < 0 || ti >= pairs))) {
                    part.Clear(true);
                    return 0;
                }
                const DddaVertex& src = vertices.data[vi];
                MeshVertex v;
                v.position[0] = src.x;
                v.position[1] = src.y;
                v.position[2] = src.z;
                v.normal[0] = src.nx;
                v.normal[1] = src.ny;
                v.normal[2] = src.nz;
                if (pairs > 0) {
                    v.u = model.texCoords.data[2 * ti];
                    v.v = -model.texCoords.data[2 * ti + 1];
                }
                v.colour = colour;
                ColourToRgba(colour, v.rgba);
                frame.source.Append(v);
            }
        }
    }
    if (!part.BuildPalette()) {
        part.Clear(true);
        return 0;
    }
    part.normalsValid = 1;
    return 1;
}
