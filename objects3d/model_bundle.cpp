// ";DDW" model bundles: an INI text naming texture images and mesh files beside it.
#include <cstring>
#include <new>
#include <string>

#include "core/basic_string.h"
#include "files/data_archive.h"
#include "files/error_log.h"
#include "files/ini_file.h"
#include "objects3d/object_store.h"
#include "render2d/image.h"
#include "render2d/image_readers.h"
#include "render2d/sprite_table.h"
#include "render2d/texture_buffer.h"

namespace {

int UploadWholeImage(const RgbaImage& image, int32_t* texture)
{
    return UploadImageTexture(image, 0, 0, image.width, image.height, texture, nullptr, false, false);
}

// Folder of the bundle name: up to and including its last '\' or '/'.
std::string BundleFolder(const char* name)
{
    std::string folder(name);
    size_t slash = folder.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
}

// The file a bundle value names, resolved through the data archive; as it stands when nothing
// is found; "" when folder and value together are too long to resolve.
std::string ResolveBundleFile(const std::string& folder, const BasicString& value)
{
    std::string path = folder + std::string(value.c_str(), value.len);
    if (path.size() >= ARCHIVE_NAME_SIZE) return std::string();
    char out[ARCHIVE_NAME_SIZE] = {};
    if (ResolveArchivePath(gDataArchive, path.c_str(), out, 1)) return std::string(out);
    return path;
}

BasicString Text(const char* s) { return BasicString(s); }

// Texture number of a part: above 0 less one; 0 and a missing key give 0; negative kept.
int32_t TextureIndex(const IniFile& ini, int part, const char* suffix)
{
    std::string key = std::to_string(part) + suffix;
    int value = TextToInt(ini.Lookup(Text("objects"), Text(key.c_str()), Text("0")));
    return value > 0 ? value - 1 : value;
}

// A count of the bundle: negative gives none; above MAX_BUNDLE_ENTRIES it is cut to that and
// logged.
int BundleCount(const IniFile& ini, const char* section, const char* name)
{
    int count = TextToInt(ini.Lookup(Text(section), Text("count"), Text("0")));
    if (count < 0) return 0;
    if (count > MAX_BUNDLE_ENTRIES) {
        AppendErrorLogFormat("# %s count %d, reading %d\n%s\n", section, count, MAX_BUNDLE_ENTRIES, name);
        return MAX_BUNDLE_ENTRIES;
    }
    return count;
}

// Uploads a bundle texture (whole image, no mipmapped copy) into *texture; 1 or 0.
int (*gBundleTextureUpload)(const RgbaImage& image, int32_t* texture) = UploadWholeImage;

// One texture of the bundle (BMP, then PNG) into *texture. The picture and the texture kept
// are charged from the sides the header states before anything is decoded; the picture's
// charge goes back once it is freed, the texture's too when the upload fails.
void LoadBundleTexture(const char* file, int key, int32_t* texture, LoadBudget& budget)
{
    int width = 0, height = 0;
    if (!ReadBmpImageSize(file, &width, &height) && !ReadPngImageSize(file, &width, &height)) return;
    const int64_t pictureBytes = int64_t{width} * height * 4;
    const int64_t textureBytes = int64_t{TextureSide(width)} * TextureSide(height) * 4;
    if (!budget.Charge(pictureBytes + textureBytes)) {
        LogAllocationFailure(file);
        return;
    }
    RgbaImage image;
    bool uploaded = (ReadBmpImage(image, file, key) || ReadPngImage(image, file, key)) &&
                    gBundleTextureUpload(image, texture);
    image.Clear();
    budget.GiveBack(uploaded ? pictureBytes : pictureBytes + textureBytes);
}

void LoadBundleContents(const char* name, ObjectRecord& record, uint32_t transparentColour, LoadBudget& budget)
{
    IniFile ini;
    ini.Load(Text(name));
    const std::string folder = BundleFolder(name);
    const int key = static_cast<int>(transparentColour);

    int textures = BundleCount(ini, "textures", name);
    if (!budget.Reserve(record.textureIds, textures)) {
        LogAllocationFailure(name);
        textures = 0;
    }
    for (int i = 0; i < textures; ++i) record.textureIds.data[i] = 0;
    record.textureIds.count = textures;
    for (int i = 1; i <= textures; ++i) {
        std::string file = ResolveBundleFile(folder, ini.Lookup(Text("textures"), Text(std::to_string(i).c_str()), Text("0")));
        if (!file.empty()) LoadBundleTexture(file.c_str(), key, &record.textureIds.data[i - 1], budget);
    }

    int parts = BundleCount(ini, "objects", name);
    if (!budget.Reserve(record.parts, parts)) {
        LogAllocationFailure(name);
        parts = 0;
    }
    record.parts.count = parts;
    for (int i = 1; i <= parts; ++i) {
        MeshObjectX& part = record.parts.data[i - 1];
        std::string file = ResolveBundleFile(folder, ini.Lookup(Text("objects"), Text(std::to_string(i).c_str()), Text("0")));
        if (!file.empty()) ReadDddFile(part, file.c_str(), &budget);
        part.textureIndex1 = TextureIndex(ini, i, "ta");
        part.textureIndex2 = TextureIndex(ini, i, "tb");
        if (!FinishLoadedPart(part)) LogAllocationFailure(file.c_str());
    }
}

}  // namespace

// A seam for tests and fuzz targets only, declared in their support header.
void SetBundleTextureUpload(int (*upload)(const RgbaImage& image, int32_t* texture))
{
    gBundleTextureUpload = upload ? upload : UploadWholeImage;
}

int LoadModelBundle(const char* name, ObjectRecord& record, uint32_t transparentColour, LoadBudget* given)
{
    record.inUse = 1;
    record.multiPart = 1;
    LoadBudget fresh;
    try {
        LoadBundleContents(name, record, transparentColour, given ? *given : fresh);
    } catch (const std::bad_alloc&) {
        LogAllocationFailure(name);  // whatever was read stays
    }
    return 1;
}
