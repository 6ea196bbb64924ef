// The "DDDA" text object format: words, numbers, the parsed model and its conversion into a
// mesh part of one fan per polygon.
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

// The text's words one after another. Once the text has ended every number is 0 at once, so
// counts larger than the text cost only the memory they fill.
class DddaText {
public:
    DddaText(ReadSource& source, char* word) : in_(source), word_(word) {}

    // The next word into the buffer (its first 1023 characters); false at the end of the text.
    bool NextWord()
    {
        std::memset(word_, 0, WORD_SIZE);
        int length = 0;
        bool started = false;
        for (;;) {
            int c = in_.Next();
            if (c < 0) {
                ended_ = !started;
                return started;
            }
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

    // The next number, 0 when the text has ended.
    float Number()
    {
        if (ended_) return 0.0f;
        return NextWord() ? DddaWordValue(word_) : 0.0f;
    }
    // A count: truncated, 0 or negative giving 0.
    int Count()
    {
        int count = SaturateToInt(Number());
        return count < 0 ? 0 : count;
    }
    int Index() { return SaturateToInt(Number()); }

private:
    BlockReader in_;
    char* word_;
    bool ended_ = false;
};

// Room for exactly count elements (growth 1), charged first.
template <typename T>
bool ExactRoom(GrowArray<T>& list, int64_t count, LoadBudget& budget)
{
    list.growStep = list.minCapacity = 1;
    return count <= 0 || budget.Reserve(list, count);  // room + 1: appending the last one does not regrow
}

bool ParseBody(DddaText& text, DddaModel& model, LoadBudget& budget)
{
    model.version = text.Number();
    if (model.version > DDDA_VERSION_MAX) return false;
    const bool normals = model.version >= DDDA_NORMALS_FROM;
    const int64_t coordinates = 2 * int64_t{text.Count()};
    if (!ExactRoom(model.texCoords, coordinates, budget)) return false;
    for (int64_t i = 0; i < coordinates; ++i) model.texCoords.Append(text.Number());
    const int polygons = text.Count();
    if (!ExactRoom(model.polygons, polygons, budget)) return false;
    for (int p = 0; p < polygons; ++p) {
        DddaFace face;
        face.red = text.Index();
        face.green = text.Index();
        face.blue = text.Index();
        const int corners = text.Count();
        if (!ExactRoom(face.vertexIndices, corners, budget) || !ExactRoom(face.texIndices, corners, budget)) {
            return false;
        }
        for (int c = 0; c < corners; ++c) {
            face.vertexIndices.Append(text.Index());
            face.texIndices.Append(text.Index());
        }
        model.polygons.Append(std::move(face));
    }
    const int frames = text.Count();
    if (!ExactRoom(model.frames, frames, budget)) return false;
    for (int f = 0; f < frames; ++f) {
        GrowArray<DddaVertex> list;
        const int n = text.Count();
        if (!ExactRoom(list, n, budget)) return false;
        for (int k = 0; k < n; ++k) {
            DddaVertex v{};
            v.x = text.Number();
            v.y = text.Number();
            v.z = text.Number();
            if (normals) {
                v.nx = text.Number();
                v.ny = text.Number();
                v.nz = text.Number();
            }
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

int ReadDddaFile(DddaModel& model, const char* name, LoadBudget* given)
{
    model.Empty();
    if (!name || std::strlen(name) >= 1024) return 0;
    ReadSource source;
    if (!source.Open(name)) return 0;
    LoadBudget fresh;
    LoadBudget& budget = given ? *given : fresh;
    DddaText text(source, model.word);
    if (!text.NextWord() || std::strcmp(model.word, "DDDA") != 0) return 0;
    bool parsed = false;
    try {
        parsed = ParseBody(text, model, budget);
    } catch (const std::bad_alloc&) {
        parsed = false;
    }
    if (!parsed) {
        model.Empty();
        return 0;
    }
    return 1;
}

namespace {

// Frame f of the part: one fan per polygon, its corners from the frame's vertices. False for a
// corner outside the model's lists.
bool ConvertFrame(const DddaModel& model, int f, MeshFrame& frame)
{
    const int pairs = model.texCoords.count / 2;
    const GrowArray<DddaVertex>& vertices = model.frames.data[f];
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
            if (vi < 0 || vi >= vertices.count || (pairs > 0 && (ti < 0 || ti >= pairs))) return false;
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
    return true;
}

// Every frame holds the same groups: frame 0 is built first, and what it takes with its
// triangle lists is charged for all the others before any of them is built.
bool ConvertFrames(const DddaModel& model, MeshObjectX& part, LoadBudget& budget)
{
    const int frames = model.frames.count;
    int64_t perFrame = model.polygons.count;
    for (int p = 0; p < model.polygons.count; ++p) perFrame += model.polygons.data[p].vertexIndices.count;
    if (frames == 0) return true;
    if (!budget.Reserve(part.frames, frames)) return false;
    for (int f = 0; f < frames; ++f) {
        MeshFrame& frame = part.frames.data[f];
        part.frames.count = f + 1;
        if (f == 0) {
            if (!budget.Reserve(frame.source, perFrame)) return false;
        } else {
            frame.source.Reserve(static_cast<int>(perFrame));
        }
        if (!ConvertFrame(model, f, frame)) return false;
        if (f > 0) continue;
        const int64_t triangleBytes = part.TriangleListCapacity(frame) * MESH_VERTEX_STRIDE;
        if (!ChargeTriangleLists(budget, part, frame, true) ||
            !budget.Charge((frames - 1) * (VertexListBytes(perFrame) + triangleBytes))) {
            return false;
        }
    }
    return true;
}

}  // namespace

int ConvertDddaToMesh(const DddaModel& model, MeshObjectX& part, LoadBudget* given)
{
    part.Clear(true);
    LoadBudget fresh;
    LoadBudget& budget = given ? *given : fresh;
    bool converted = false;
    try {
        converted = ConvertFrames(model, part, budget) && part.BuildPalette();
    } catch (const std::bad_alloc&) {
        converted = false;
    }
    if (!converted) {
        part.Clear(true);
        return 0;
    }
    part.normalsValid = 1;
    return 1;
}
