// The binary ".ddd" object format: reading versions 1.02 to 2.0 (and handing text files to the
// "DDDA" reader), writing version 2.0 through a replacement file.
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "files/error_log.h"
#include "files/memory_files.h"
#include "objects3d/block_reader.h"
#include "objects3d/object_store.h"
#include "platform/file_ops.h"
#include "platform/files.h"

namespace {

constexpr double DDD_VERSION_MIN = 1.02;
constexpr double DDD_VERSION_MAX = 2.0;
// A version 2.0 vertex is three floats, a normal byte and a colour byte, 14 bytes in all. A packed
// vertex has three position bytes instead, 5 in all.
constexpr int VERTEX_BYTES_2 = 14;
constexpr int VERTEX_BYTES_PACKED = 5;
// A packed frame header is the vertex count (4 bytes) plus three offset and three scale floats, 28
// bytes.
constexpr int FRAME_HEADER_PACKED = 28;
constexpr int HEADER_BYTES = 24;  // magic, version, frame, colour and pair counts

// MallocError picks the malloc log line. Either error clears the part and restores the budget.
enum class ReadResult { Ok, ReadError, MallocError };

struct DddHeader {
    double version = 0.0;
    int32_t frames = 0, colours = 0, pairs = 0;
};

void SetNormal(MeshVertex& v, int index)
{
    std::memcpy(v.normal, DDD_NORMAL_TABLE[index], sizeof v.normal);
}

void SetColour(MeshVertex& v, const ColourPalette& palette, int c)
{
    v.paletteIndex = static_cast<uint8_t>(c);
    v.colour = palette.data[c];
    ColourToRgba(v.colour, v.rgba);
}

// The least the frames will take, from their vertex counts alone (a second pass over the file
// that allocates nothing): every source list and the first reserve of every triangle list. A
// file that ends early or lies ends the sum; the read itself refuses it.
int64_t LeastFrameBytes(const char* name, const DddHeader& h)
{
    // Opens a second handle of its own on the file by name, so the main reader's position is
    // untouched.
    ReadSource source;
    if (!source.Open(name)) return 0;
    BlockReader in(source);
    const bool packed = h.version < DDD_VERSION_MAX;
    const int64_t vertexBytes = packed ? VERTEX_BYTES_PACKED : VERTEX_BYTES_2;
    int64_t total = 0;
    if (!in.Take(nullptr, HEADER_BYTES + int64_t{h.colours} * 4 + int64_t{h.pairs} * 8)) return 0;
    for (int f = 0; f < h.frames; ++f) {
        int32_t n = 0;
        if (!in.I32(n) || n < 0 || (packed && !in.Take(nullptr, FRAME_HEADER_PACKED - 4)) ||
            !in.Take(nullptr, n * vertexBytes)) {
            break;
        }
        // Example: 30 vertices charge VertexListBytes(30) for the source list and
        // VertexListBytes(10) for the triangles. An empty frame charges VertexListBytes(0) only.
        total += (n > 0 ? VertexListBytes(n) : 0) + VertexListBytes(n / 3);
    }
    return total;
}

ReadResult ReadBody(BlockReader& in, const DddHeader& h, MeshObjectX& part, LoadBudget& budget, const char* name)
{
    const bool packed = h.version < DDD_VERSION_MAX;
    // Every count against what the file can still hold, and what it sizes against the budget,
    // before anything is sized by it.
    if (h.colours < 0 || h.pairs < 0 || h.frames < 0) return ReadResult::ReadError;
    if (int64_t{h.colours} * 4 > in.Remaining()) return ReadResult::ReadError;
    part.palette.growStep = part.palette.minCapacity = 1;
    if (!budget.Reserve(part.palette, h.colours)) return ReadResult::MallocError;
    // Entries past 255 are kept, though no one-byte index names them.
    for (int i = 0; i < h.colours; ++i) {
        if (!in.U32(part.palette.data[i])) return ReadResult::ReadError;
        // count follows each entry read, so after a failure it covers just the entries filled.
        part.palette.count = i + 1;
    }
    if (int64_t{h.pairs} * 8 > in.Remaining()) return ReadResult::ReadError;
    if (!budget.Charge(int64_t{h.pairs} * 8)) return ReadResult::MallocError;
    std::vector<float> us(static_cast<size_t>(h.pairs)), vs(static_cast<size_t>(h.pairs));
    for (int k = 0; k < h.pairs; ++k) {
        if (!in.F32(us[k]) || !in.F32(vs[k])) return ReadResult::ReadError;
    }
    // The least a frame can take is its count alone for version 2.0 (with n of 0) or 28 bytes for
    // a packed frame. More frames than the file can hold at that size are refused.
    const int64_t frameMin = packed ? FRAME_HEADER_PACKED : 4;
    if (int64_t{h.frames} * frameMin > in.Remaining()) return ReadResult::ReadError;
    // Many small frames are refused before any is read.
    if (!budget.Affords(LeastFrameBytes(name, h))) {
        budget.Refuse();
        return ReadResult::MallocError;
    }
    // Packed frames are built aside and appended one at a time. Version 2.0 frames are filled in
    // place, with the count set to all frames before any is read.
    if (packed) part.frames.growStep = part.frames.minCapacity = 1;
    if (!budget.Reserve(part.frames, h.frames)) return ReadResult::MallocError;
    if (!packed) part.frames.count = h.frames;
    for (int f = 0; f < h.frames; ++f) {
        int32_t n = 0;
        float offset[3] = {}, scale[3] = {};
        if (!in.I32(n)) return ReadResult::ReadError;
        if (packed) {
            for (float& o : offset) {
                if (!in.F32(o)) return ReadResult::ReadError;
            }
            for (float& s : scale) {
                if (!in.F32(s)) return ReadResult::ReadError;
            }
        }
        const int64_t vertexBytes = packed ? VERTEX_BYTES_PACKED : VERTEX_BYTES_2;
        // n is checked against the bytes left before it sizes the list; the product is taken in 64
        // bits.
        if (n < 0 || n * vertexBytes > in.Remaining()) return ReadResult::ReadError;
        MeshFrame built;
        MeshFrame& frame = packed ? built : part.frames.data[f];
        if (n > 0 && !budget.Reserve(frame.source, n)) return ReadResult::MallocError;
        for (int k = 0; k < n; ++k) {
            MeshVertex& v = frame.source.data[k];
            v = MeshVertex{};
            uint8_t normal = 0, colour = 0;
            if (packed) {
                uint8_t b[3];
                if (!in.Take(b, 3)) return ReadResult::ReadError;
                // Example: byte 200, offset 100 and scale 0.5 give 50.
                for (int a = 0; a < 3; ++a) v.position[a] = (static_cast<float>(b[a]) - offset[a]) * scale[a];
            } else {
                for (float& p : v.position) {
                    if (!in.F32(p)) return ReadResult::ReadError;
                }
            }
            if (!in.U8(normal) || !in.U8(colour)) return ReadResult::ReadError;
            // Both indices are checked before use. The colour must name an existing palette entry,
            // so an empty palette refuses every vertex.
            if (normal >= DDD_NORMAL_COUNT || colour >= h.colours) return ReadResult::ReadError;
            SetNormal(v, normal);
            SetColour(v, part.palette, colour);
            // A writer stores the pairs of frame 0 only: a longer later frame has none.
            if (k < h.pairs) {
                v.u = us[k];
                // A packed file's v is negated on reading. Version 2.0 keeps v as read, which is
                // how WriteDddFile stores it.
                v.v = packed ? -vs[k] : vs[k];
            }
            if (packed) {
                std::memcpy(v.vectorA, DDD_NORMAL_TABLE[0], sizeof v.vectorA);
                std::memcpy(v.vectorB, DDD_NORMAL_TABLE[0], sizeof v.vectorB);
            }
            frame.source.count = k + 1;
        }
        // The triangle lists are built after the read; what they will take is known now.
        if (!ChargeTriangleLists(budget, part, frame, f == 0)) return ReadResult::MallocError;
        if (packed) part.frames.Append(std::move(built));
    }
    // The pairs now sit in the vertices: their lists go, and their charge with them.
    us = std::vector<float>();
    vs = std::vector<float>();
    budget.GiveBack(int64_t{h.pairs} * 8);
    return ReadResult::Ok;
}

void LogFailure(const char* line, const char* name)
{
    AppendErrorLog(line);
    AppendErrorLogFormat("%s\n", name);
}

}  // namespace

int ReadDddFile(MeshObjectX& part, const char* name, LoadBudget* given)
{
    part.Clear(true);
    // An absent or overlong name fails at once with no log line, as does a file that cannot be
    // opened.
    if (!name || std::strlen(name) >= 1024) return 0;
    ReadSource source;
    if (!source.Open(name)) return 0;
    // Without a given budget, a fresh local one serves. mark lets a failure give back everything
    // charged since Begin, wherever the read stopped.
    LoadBudget fresh;
    LoadBudget& budget = given ? *given : fresh;
    const int64_t mark = budget.Begin();
    ReadResult result = ReadResult::Ok;
    try {
        BlockReader in(source);
        uint32_t magic = 0;
        // A file not starting with DDD_MAGIC goes to the DDDA text reader, and so does one shorter
        // than 4 bytes.
        if (!in.U32(magic) || magic != DDD_MAGIC) {
            source.Close();
            DddaModel model;
            const int64_t beforeModel = budget.Left();
            bool read = ReadDddaFile(model, name, &budget);
            // This is what the parsed model was charged; it is given back once the model is
            // emptied.
            const int64_t modelBytes = beforeModel - budget.Left();
            read = read && ConvertDddaToMesh(model, part, &budget);
            // The parsed model is done with once the part holds its frames.
            model.Empty();
            budget.GiveBack(modelBytes);
            // A refused budget, rather than bad text, counts as a malloc error.
            if (!read) result = budget.Refused() ? ReadResult::MallocError : ReadResult::ReadError;
        } else {
            DddHeader h;
            bool complete = in.F64(h.version);
            // The range test also refuses NaN. A version that could not be read falls to the next
            // branch as a read error.
            if (complete && !(h.version >= DDD_VERSION_MIN && h.version <= DDD_VERSION_MAX)) {
                AppendErrorLogFormat("Wrong .ddd version: %.2f. Can use 1.02-%.2f\n", h.version, DDD_VERSION_MAX);
                result = ReadResult::ReadError;
            } else if (!complete || !in.I32(h.frames) || !in.I32(h.colours) || !in.I32(h.pairs)) {
                result = ReadResult::ReadError;
            } else {
                result = ReadBody(in, h, part, budget, name);
            }
        }
    } catch (const std::bad_alloc&) {
        // An allocation failure anywhere in the read ends here as a malloc error.
        result = ReadResult::MallocError;
    }
    if (result != ReadResult::Ok) {
        LogFailure(result == ReadResult::MallocError ? "# malloc error\n" : "# read error\n", name);
        part.Clear(true);
        budget.Restore(mark);
        return 0;
    }
    part.normalsValid = 1;
    return 1;
}

int NearestDddNormal(const float normal[3])
{
    // Normalises a copy unless it is nearly zero, then picks the table entry with the least |n·n -
    // n·e|, which for a unit n is 1 minus the cosine to e. Ties go to the later index, and an
    // exact match stops the search. A zero normal scores 0 at entry 0 and stops there.
    float n[3] = {normal[0], normal[1], normal[2]};
    float l2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (l2 > 1e-7) {
        float len = static_cast<float>(std::sqrt(static_cast<double>(l2)));
        for (float& c : n) c /= len;
    }
    float best = 10000.0f;
    int index = 0;
    for (int t = 0; t < DDD_NORMAL_COUNT; ++t) {
        const float* e = DDD_NORMAL_TABLE[t];
        float m = std::fabs(n[0] * (n[0] - e[0]) + n[1] * (n[1] - e[1]) + n[2] * (n[2] - e[2]));
        if (m <= best) {
            best = m;
            index = t;
        }
        if (m == 0.0f) break;
    }
    return index;
}

namespace {

// Writes little-endian, in the order BlockReader reads back. F64 writes its low word first, as
// BlockReader::F64 expects.
class ByteWriter {
public:
    void U32(uint32_t v)
    {
        char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
        bytes.append(b, 4);
    }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    void F64(double v)
    {
        uint64_t u;
        std::memcpy(&u, &v, 8);
        U32(static_cast<uint32_t>(u));
        U32(static_cast<uint32_t>(u >> 32));
    }
    void U8(uint8_t v) { bytes.push_back(static_cast<char>(v)); }
    std::string bytes;
};

// Repeats short writes until every byte is out; a write of 0 or fewer bytes fails the whole.
bool WriteAll(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        int64_t got = FileWrite(fd, bytes.data() + done, static_cast<int64_t>(bytes.size() - done));
        if (got <= 0) return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

}  // namespace

int WriteDddFile(const MeshObjectX& part, const char* name)
{
    // Memory files, overlong names and parts without frames are refused. The whole file is built
    // in memory before anything touches the disk.
    if (part.frames.count < 1 || !name || IsMemoryFileName(name) || std::strlen(name) >= 1024) return 0;
    ByteWriter out;
    const MeshFrame& frame0 = part.frames.data[0];
    out.U32(DDD_MAGIC);
    out.F64(DDD_VERSION_MAX);
    out.I32(part.frames.count);
    out.I32(part.palette.count);
    // Always writes version 2.0, with one uv pair per vertex of frame 0 only. Later frames' u and
    // v are not stored, which matches the reader.
    out.I32(frame0.source.count);
    for (int i = 0; i < part.palette.count; ++i) out.U32(part.palette.data[i]);
    for (int k = 0; k < frame0.source.count; ++k) {
        out.F32(frame0.source.data[k].u);
        out.F32(frame0.source.data[k].v);
    }
    for (int f = 0; f < part.frames.count; ++f) {
        const GrowArray<MeshVertex>& source = part.frames.data[f].source;
        out.I32(source.count);
        for (int k = 0; k < source.count; ++k) {
            const MeshVertex& v = source.data[k];
            for (float p : v.position) out.F32(p);
            // Normals are stored as the nearest table index, so they read back quantised.
            out.U8(static_cast<uint8_t>(NearestDddNormal(v.normal)));
            out.U8(v.paletteIndex);
        }
    }
    // The bytes go to a replacement. A failed write abandons it, and otherwise the result is the
    // commit's.
    FileReplacement replacement;
    if (!FileBeginReplacement(name, replacement)) return 0;
    if (!WriteAll(replacement.fd, out.bytes)) {
        FileAbandonReplacement(replacement);
        return 0;
    }
    return FileCommitReplacement(replacement) ? 1 : 0;
}
