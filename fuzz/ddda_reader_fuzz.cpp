// libFuzzer target for the "DDDA" text reader and its conversion, within one load budget of
// the real size: any text after the first word reads as a memory file; the model converts into
// a part or is refused, never beyond its lists.
#include <cstddef>
#include <cstdint>
#include <memory>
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
    std::string text = "DDDA ";
    text.append(reinterpret_cast<const char*>(data), size);
    uint32_t handle = RegisterMemoryCopy(text.data(), static_cast<int>(text.size()));
    Check(handle != 0);
    auto model = std::make_unique<DddaModel>();
    LoadBudget budget;
    int result = ReadDddaFile(*model, MemoryFileName(handle).c_str(), &budget);
    UnregisterMemoryBlock(handle);
    if (!result) return 0;
    MeshObjectX part;
    if (ConvertDddaToMesh(*model, part, &budget)) {
        Check(part.frames.count == model->frames.count && part.palette.count <= MAX_PALETTE_ENTRIES);
        Check(FinishLoadedPart(part));
    } else {
        Check(part.frames.count == 0);
    }
    return 0;
}
