// The 3D object table's records and what fills them: objects built from code in groups of
// vertices, loading (".ddd", "DDDA" text and ";DDW" bundles), saving as ".ddd" 2.0, and
// emptying. The renderer object owns the table; its members forward here.
#pragma once
#include <cstdint>
#include <utility>

#include "core/grow_array.h"
#include "objects3d/objects3d.h"

// One object number's record. Not in use means never drawn and never hit: every record that
// is empty or half-made has inUse 0.
struct ObjectRecord {
    uint8_t inUse = 0;
    uint8_t multiPart = 0;             // loaded from a bundle: parts name entries of textureIds
    GrowArray<MeshObjectX> parts;      // growth 1, minimum 1; one part unless multiPart
    GrowArray<int32_t> textureIds;     // GL texture names of a bundle, in bundle order

    ObjectRecord();
    ~ObjectRecord() { Empty(); }
    ObjectRecord(ObjectRecord&& other) noexcept : ObjectRecord() { *this = std::move(other); }
    // The target keeps its growth pairs (1 and 1); parts and names move over.
    ObjectRecord& operator=(ObjectRecord&& other) noexcept;
    ObjectRecord(const ObjectRecord&) = delete;
    ObjectRecord& operator=(const ObjectRecord&) = delete;

    // Parts cleared with their memory and destroyed, the bundle's textures deleted with one
    // call, both flags 0, both arrays without storage and back to growth 1, minimum 1.
    void Empty();
};

// The object being built from code, -1 while none is.
extern int gBuildObject;

// The table operations. n outside 0..OBJECT_COUNT - 1 (or beyond the table) changes nothing.
// Starts building object n: its parts cleared keeping their storage, its textures deleted,
// one part with one empty frame, then a group of groupType.
void StartTableObject(GrowArray<ObjectRecord>& table, int n, int groupType);
// A group marker: 0 separate triangles, 2 a fan, anything else a strip.
void BeginTableGroup(GrowArray<ObjectRecord>& table, int groupType);
// A vertex of frame 0, v stored negated. Colours 0xFFFFFFFD.. make a marker.
void AddTableVertex(GrowArray<ObjectRecord>& table, float x, float y, float z, float u, float v, uint32_t colour);
// Finishes the object: palette, normals by mode (1 unwelded, 2 welded, else none), triangle
// lists and bounds. Fewer than three source vertices or more than 256 colours leave the
// first part cleared and the object unused.
void EndTableObject(GrowArray<ObjectRecord>& table, int normalsMode);
// Replaces object n by a file (a path or a memory-file name). 1, or 0 with the record empty.
int LoadTableObject(GrowArray<ObjectRecord>& table, const char* name, int n, uint32_t transparentColour);
// Writes the first part of object n as ".ddd" 2.0. 1 when written or when there is nothing to
// write (no part, or a part without frames); 0 when the writer failed (the old file is kept).
int SaveTableObject(GrowArray<ObjectRecord>& table, const char* name, int n);

// After a part was read: triangle lists, then bounds. Frames whose triangle lists differ in
// length from frame 0's stay: drawing, collision and shadow volumes skip them. False (part
// cleared with its memory) only when an allocation failed.
bool FinishLoadedPart(MeshObjectX& part);

// ---- Object files ----------------------------------------------------------------------

inline constexpr uint32_t DDD_MAGIC = 13021975u;  // bytes 17 B3 C6 00
inline constexpr int DDD_NORMAL_COUNT = 162;
// The vertex-normal directions a ".ddd" normal index names.
extern const float DDD_NORMAL_TABLE[DDD_NORMAL_COUNT][3];

// ---- The memory of one load ------------------------------------------------------------

// What one load (an object file, or a bundle with all its parts and textures) may allocate, in
// bytes, unless changed: far above any real model.
inline constexpr int64_t DEFAULT_OBJECT_LOAD_BUDGET = int64_t{512} << 20;
// The budget every later load starts with; a negative value counts as 0.
void SetObjectLoadBudget(int64_t bytes);
int64_t ObjectLoadBudget();

// The bytes a load has left. Everything a file's counts size is charged before it is
// allocated: the lists a reader fills, every frame's triangle list and frame 0's copy (charged
// by the reader, built afterwards), a "DDDA" text's parsed model, a bundle's part and texture
// arrays, and per bundle texture its decoded picture and the texture it keeps (from the sides
// the image's header states). What the load frees before it ends gives its charge back (the
// parsed model, a ".ddd" file's texture-coordinate lists, every decoded picture, the texture
// of a failed upload), so the budget bounds what the load holds at one time. A refused charge
// takes nothing and is remembered.
class LoadBudget {
public:
    LoadBudget() : left_(ObjectLoadBudget()) {}
    explicit LoadBudget(int64_t bytes) : left_(bytes < 0 ? 0 : bytes) {}

    bool Charge(int64_t bytes)
    {
        if (!Affords(bytes)) {
            refused_ = true;
            return false;
        }
        left_ -= bytes;
        return true;
    }
    // Whether bytes are left; takes nothing and records nothing.
    bool Affords(int64_t bytes) const { return bytes >= 0 && bytes <= left_; }
    // Records a refusal the caller made from Affords.
    void Refuse() { refused_ = true; }
    // Bytes charged earlier whose memory is freed again.
    void GiveBack(int64_t bytes)
    {
        if (bytes > 0) left_ += bytes;
    }
    // Room for n elements in the list, once what its new storage takes is charged.
    template <typename T>
    bool Reserve(GrowArray<T>& list, int64_t n)
    {
        int64_t capacity = GrowArray<T>::CapacityAfterReserve(n, list.capacity, list.growStep, list.minCapacity);
        if (capacity > INT32_MAX || !Charge((capacity - list.capacity) * static_cast<int64_t>(sizeof(T)))) {
            refused_ = true;
            return false;
        }
        list.Reserve(static_cast<int>(n));
        return true;
    }
    int64_t Left() const { return left_; }
    // Whether a charge was refused since the read began.
    bool Refused() const { return refused_; }
    // A read begins: no refusal yet; gives the mark Restore goes back to.
    int64_t Begin()
    {
        refused_ = false;
        return left_;
    }
    // What a failed read charged is given back with its memory.
    void Restore(int64_t mark) { left_ = mark; }

private:
    int64_t left_;
    bool refused_ = false;
};

// Bytes of a new vertex list reserved for n vertices (at least 512 of them).
int64_t VertexListBytes(int64_t n);
// The error-log lines of an allocation refused or failed while loading the file: "# malloc
// error" and the name.
void LogAllocationFailure(const char* name);
// Charges the triangle list the part's triangle-list builder will give the frame, and for
// frame 0 its copy too.
bool ChargeTriangleLists(LoadBudget& budget, const MeshObjectX& part, const MeshFrame& frame, bool frame0);

// Loads allocate within a fresh budget of the setting unless handed one (a bundle hands its
// own to every part).
// Replaces the part's frames and palette by the file's: ".ddd" (1.02 to 2.0), or "DDDA" text
// when the magic number is missing. 1, or 0 with the part cleared, its charges given back and
// the failure logged ("# read error", or "# malloc error" over the budget, then the name); an
// unopenable file logs nothing.
int ReadDddFile(MeshObjectX& part, const char* name, LoadBudget* budget = nullptr);
// Writes the part as a ".ddd" 2.0 file through a replacement: 1, or 0 (nothing logged, any old
// file kept) for a part without frames, a memory-file name, or a failed create or write.
int WriteDddFile(const MeshObjectX& part, const char* name);
// Index of the table direction nearest to the normal (the later of equal ones).
int NearestDddNormal(const float normal[3]);

// A parsed "DDDA" text.
struct DddaFace {
    int red = 0, green = 0, blue = 0;
    GrowArray<int32_t> vertexIndices;
    GrowArray<int32_t> texIndices;
};
struct DddaVertex {
    float x, y, z, nx, ny, nz;
};
struct DddaModel {
    char word[1024] = {};
    GrowArray<DddaFace> polygons;
    GrowArray<float> texCoords;  // u, v pairs one after another
    GrowArray<GrowArray<DddaVertex>> frames;
    float version = 0.0f;
    // Empties every list, keeping nothing.
    void Empty();
};

// Parses a "DDDA" text (a path or a memory-file name). 1, or 0 for an unopenable file, a first
// word other than "DDDA", a version above 1.1, or a model over the budget. Logs nothing;
// numbers missing at the end read 0, however many the counts ask for.
int ReadDddaFile(DddaModel& model, const char* name, LoadBudget* budget = nullptr);
// Replaces the part's frames and palette: one fan per polygon in every frame. 0 (part
// cleared) for a corner outside its lists, more than 256 colours or a part over the budget.
int ConvertDddaToMesh(const DddaModel& model, MeshObjectX& part, LoadBudget* budget = nullptr);
// The number a text word stands for: [+|-] digits [. digits] [(e|E) [+|-] digits], the
// longest such prefix (C locale), rounded to double and narrowed to float; 0 when none.
float DddaWordValue(const char* word);

// Most textures, and most parts, a bundle reads: larger counts are cut to it (and logged).
inline constexpr int MAX_BUNDLE_ENTRIES = 1024;
// Loads a ";DDW" bundle into a record just emptied: textures (BMP, then PNG) and parts from
// the bundle's folder, all within one budget. Always 1: in use, multi-part, with whatever
// could be read; a negative count gives nothing, a part over the budget stays empty and a
// texture over it keeps name 0.
int LoadModelBundle(const char* name, ObjectRecord& record, uint32_t transparentColour,
                    LoadBudget* budget = nullptr);

