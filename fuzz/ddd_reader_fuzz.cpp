// libFuzzer target for the ".ddd" reader, with the real load budget: any bytes (behind the
// magic number when the first byte is even) read as a memory file; a read either fails with the
// part cleared or gives a part whose palette indices all name entries and whose triangle lists
// build.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/memory_files.h"
#include "objects3d/object_store.h"

namespace {

void Check(bool ok)
{
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    setenv("TEMP", "/tmp", 1);
    std::string bytes;
    if (size > 0 && data[0] % 2 == 0) bytes.assign("\x17\xB3\xC6\x00", 4);
    bytes.append(reinterpret_cast<const char*>(data), size);
    uint32_t handle = RegisterMemoryCopy(bytes.data(), static_cast<int>(bytes.size()));
    Check(handle != 0);
    MeshObjectX part;
    int result = ReadDddFile(part, MemoryFileName(handle).c_str());
    UnregisterMemoryBlock(handle);
    if (!result) {
        Check(part.frames.count == 0 && part.palette.count == 0);
        return 0;
    }
    for (int f = 0; f < part.frames.count; ++f) {
        const GrowArray<MeshVertex>& src = part.frames[f].source;
        for (int k = 0; k < src.count; ++k) Check(src[k].paletteIndex < part.palette.count);
    }
    Check(FinishLoadedPart(part));
    return 0;
}
