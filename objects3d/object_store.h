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

// After a part was read: triangle lists, then bounds. A part whose frames hold different
// numbers of triangle vertices cannot be drawn: it is cleared with its memory and false given.
bool FinishLoadedPart(MeshObjectX& part);

// ---- Object files ----------------------------------------------------------------------

inline constexpr uint32_t DDD_MAGIC = 13021975u;  // bytes 17 B3 C6 00
inline constexpr int DDD_NORMAL_COUNT = 162;
// The vertex-normal directions a ".ddd" normal index names.
extern const float DDD_NORMAL_TABLE[DDD_NORMAL_COUNT][3];

// Most source vertices one part may hold, summed over its frames; a frame counts at least as
// many as a new vertex list makes room for (512). Files beyond it are read errors.
inline constexpr int MAX_PART_VERTICES = 4194304;
// The limit in force; tests and fuzz targets lower it.
extern int gMaxPartVertices;

// Replaces the part's frames and palette by the file's: ".ddd" (1.02 to 2.0), or "DDDA" text
// when the magic number is missing. 1, or 0 with the part cleared and the failure logged
// ("# read error" or "# malloc error", then the name); an unopenable file logs nothing.
int ReadDddFile(MeshObjectX& part, const char* name);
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
// word other than "DDDA", a version above 1.1, or a count that the text cannot hold. Logs
// nothing; numbers missing at the end read 0.
int ReadDddaFile(DddaModel& model, const char* name);
// Replaces the part's frames and palette: one fan per polygon in every frame. 0 (part
// cleared) for a corner outside its lists, more than 256 colours or a part above the limit.
int ConvertDddaToMesh(const DddaModel& model, MeshObjectX& part);
// The number a text word stands for: [+|-] digits [. digits] [(e|E) [+|-] digits], the
// longest such prefix (C locale), rounded to double and narrowed to float; 0 when none.
float DddaWordValue(const char* word);

// Loads a ";DDW" bundle into a record just emptied: textures (BMP, then PNG) and parts from
// the bundle's folder. 1 (in use, multi-part, whatever could be read), or 0 when a count is
// negative or larger than the bundle in bytes.
int LoadModelBundle(const char* name, ObjectRecord& record, uint32_t transparentColour);

