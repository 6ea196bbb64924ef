// libFuzzer target for the bundle loader, with the real load budget: the bundle text comes
// from the input (after a preamble naming two registered part files), texture uploads hand out
// fake names without a context, and the record is emptied afterwards.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/memory_files.h"
#include "objects3d/object_store.h"
#include "tests/support/test_seams.h"

namespace {

void Check(bool ok)
{
    if (!ok) __builtin_trap();
}

int FakeUpload(const RgbaImage&, int32_t* texture)
{
    static int32_t next = 1;
    *texture = next++;
    return 1;
}

// Two small parts: a ".ddd" strip triangle and a "DDDA" triangle. Their names without the
// "mem://" a memory bundle's folder already gives.
std::string PartSuffix(int which)
{
    static uint32_t handles[2] = {};
    if (!handles[0]) {
        static const uint8_t ddd[] = {0x17, 0xB3, 0xC6, 0x00, 0, 0, 0, 0, 0, 0, 0, 0x40, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
                                      0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 4, 0, 0, 0,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      0, 0, 0x80, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 5, 1,
                                      0, 0, 0, 0, 0, 0, 0x80, 0x3F, 0, 0, 0, 0, 5, 1,
                                      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F, 5, 1};
        const char* ddda = "DDDA 1.0 0 1 255 0 0 3 0 0 1 0 2 0 1 3 0 0 0 1 0 0 0 1 0";
        handles[0] = RegisterMemoryCopy(ddd, sizeof ddd);
        handles[1] = RegisterMemoryCopy(ddda, static_cast<int>(std::string(ddda).size()));
    }
    return std::string(MemoryFileName(handles[which]).c_str()).substr(6);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetBundleTextureUpload(FakeUpload);
    setenv("TEMP", "/tmp", 1);
    std::string text = ";DDW\r\n" + std::string(reinterpret_cast<const char*>(data), size) + "\r\n[objects]\r\ncount=2\r\n1=" +
                       PartSuffix(0) + "\r\n2=" + PartSuffix(1) + "\r\n";
    uint32_t handle = RegisterMemoryCopy(text.data(), static_cast<int>(text.size()));
    Check(handle != 0);
    ObjectRecord record;
    int result = LoadModelBundle(MemoryFileName(handle).c_str(), record, 0xFF00FF);
    UnregisterMemoryBlock(handle);
    Check(result == 1 && record.inUse == 1 && record.multiPart == 1);
    Check(record.parts.count <= MAX_BUNDLE_ENTRIES && record.textureIds.count <= MAX_BUNDLE_ENTRIES);
    for (int p = 0; p < record.parts.count; ++p) {
        const MeshObjectX& part = record.parts[p];
        Check(part.frames.count == 0 || part.frame0Triangles.count == part.frames[0].triangles.count);
    }
    record.Empty();
    return 0;
}
