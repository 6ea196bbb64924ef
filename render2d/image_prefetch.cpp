// The sprite prefetch: a queue of files, worker threads that read and prepare them in turn, and
// the hand-over to the loads. A file is used only when the load would read the same bytes.
#include "render2d/image_prefetch.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "files/memory_files.h"
#include "platform/files.h"
#include "platform/system.h"
#include "render2d/image_readers.h"
#include "render2d/sprite_table.h"

namespace {

constexpr int MAX_WORKERS = 6;
// Prepared texels not yet taken, at most: the workers wait beyond it, so that the freed buffers
// of taken sprites serve the next ones instead of fresh memory, which costs a first touch.
constexpr size_t READY_BYTES_LIMIT = size_t{16} << 20;

enum class EntryState { WAITING, READING, READY, FAILED, TAKEN };

struct PrefetchEntry {
    std::string path;  // as the load names it
    std::string absolute;
    EntryState state = EntryState::WAITING;
    FileStatus stamp{};  // the file as it was before the read
    PreparedSprite sprite;
};

struct SpritePrefetch {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<PrefetchEntry> entries;  // never resized while workers run
    size_t next = 0;
    size_t readyBytes = 0;  // of entries READY
    bool stopping = false;
    int key = 0;
    int maxTextureSize = 0;
    int sideLimit = 0;
    std::vector<std::thread> workers;

    ~SpritePrefetch()
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        changed.notify_all();
        for (std::thread& worker : workers) worker.join();
    }
};

std::unique_ptr<SpritePrefetch> gPrefetch;

std::string AbsoluteName(const std::string& folder, const std::string& name)
{
    if (!name.empty() && name[0] == '/') return name;
    return folder + "/" + name;
}

bool SameFile(const FileStatus& a, const FileStatus& b)
{
    return a.isDirectory == b.isDirectory && a.size == b.size && a.modifiedSeconds == b.modifiedSeconds &&
           a.modifiedNanoseconds == b.modifiedNanoseconds && a.fileId == b.fileId;
}

// The chain the load runs, BMP then PNG, without the JPEG reader (whose warnings print) and
// without a word on standard output: a file that fails here is left to the load.
bool PrepareSprite(const std::string& path, int key, int maxTextureSize, PreparedSprite& out)
{
    RgbaImage image;
    if (!ReadBmpImage(image, path.c_str(), key) && !ReadPngImageQuietly(image, path.c_str(), key, true)) return false;
    out.width = image.width;
    out.height = image.height;
    int limit = std::min(maxTextureSize, IMAGE_SIDE_LIMIT);
    if (image.width <= 0 || image.height <= 0 || image.width > limit || image.height > limit) return false;
    return PrepareTextureTexels(image, 0, 0, 0, 0, maxTextureSize, false, false, out.texels) &&
           BuildMipmappedCopy(out.texels, out.mipChain);
}

size_t PreparedBytes(const PreparedSprite& sprite)
{
    return static_cast<size_t>(sprite.texels.Width()) * static_cast<size_t>(sprite.texels.Height()) * 4 +
           sprite.mipChain.texels.size();
}

void RunWorker(SpritePrefetch* prefetch)
{
    std::unique_lock<std::mutex> hold(prefetch->lock);
    for (;;) {
        prefetch->changed.wait(hold, [&] { return prefetch->stopping || prefetch->readyBytes < READY_BYTES_LIMIT; });
        if (prefetch->stopping || prefetch->next >= prefetch->entries.size()) break;
        PrefetchEntry& entry = prefetch->entries[prefetch->next++];
        if (entry.state != EntryState::WAITING) continue;  // taken before its turn
        entry.state = EntryState::READING;
        hold.unlock();
        PreparedSprite sprite;
        FileStatus stamp{};
        bool ok = FileStat(entry.absolute.c_str(), stamp) && !stamp.isDirectory &&
                  PrepareSprite(entry.absolute, prefetch->key, prefetch->maxTextureSize, sprite);
        hold.lock();
        entry.stamp = stamp;
        entry.sprite = std::move(sprite);
        entry.state = ok ? EntryState::READY : EntryState::FAILED;
        if (ok) prefetch->readyBytes += PreparedBytes(entry.sprite);
        prefetch->changed.notify_all();
    }
}

}  // namespace

void StartSpritePrefetch(const std::vector<std::string>& files, int key, int maxTextureSize)
{
    StopSpritePrefetch();
    std::string folder = GetCurrentFolder();
    if (files.empty() || folder.empty() || maxTextureSize < 1) return;
    auto prefetch = std::make_unique<SpritePrefetch>();
    prefetch->key = key;
    prefetch->maxTextureSize = maxTextureSize;
    prefetch->sideLimit = ImageSideLimit();
    for (const std::string& name : files) {
        if (name.empty() || IsMemoryFileName(name.c_str())) continue;
        PrefetchEntry entry;
        entry.path = name;
        entry.absolute = AbsoluteName(folder, name);
        prefetch->entries.push_back(std::move(entry));
    }
    unsigned cores = std::thread::hardware_concurrency();
    int count = std::clamp(static_cast<int>(cores) - 1, 1, MAX_WORKERS);
    count = std::min(count, static_cast<int>(prefetch->entries.size()));
    for (int i = 0; i < count; ++i) prefetch->workers.emplace_back(RunWorker, prefetch.get());
    gPrefetch = std::move(prefetch);
}

bool TakePrefetchedSprite(const char* path, int key, int maxTextureSize, PreparedSprite& out)
{
    SpritePrefetch* prefetch = gPrefetch.get();
    if (!prefetch || !path) return false;
    if (key != prefetch->key || maxTextureSize != prefetch->maxTextureSize || ImageSideLimit() != prefetch->sideLimit)
        return false;
    std::string absolute = AbsoluteName(GetCurrentFolder(), path);
    std::unique_lock<std::mutex> hold(prefetch->lock);
    auto found = std::find_if(prefetch->entries.begin(), prefetch->entries.end(), [&](const PrefetchEntry& e) {
        return e.path == path && e.absolute == absolute && e.state != EntryState::TAKEN;
    });
    if (found == prefetch->entries.end()) return false;
    PrefetchEntry& entry = *found;
    prefetch->changed.wait(hold, [&] { return entry.state != EntryState::READING; });
    bool ready = entry.state == EntryState::READY;
    entry.state = EntryState::TAKEN;  // a file not reached yet is the load's own
    if (!ready) return false;
    PreparedSprite sprite = std::move(entry.sprite);
    FileStatus stamp = entry.stamp;
    prefetch->readyBytes -= PreparedBytes(sprite);
    prefetch->changed.notify_all();
    hold.unlock();
    FileStatus now{};
    if (!FileStat(absolute.c_str(), now) || !SameFile(now, stamp)) return false;
    out = std::move(sprite);
    return true;
}

void WaitForSpritePrefetch()
{
    SpritePrefetch* prefetch = gPrefetch.get();
    if (!prefetch) return;
    std::unique_lock<std::mutex> hold(prefetch->lock);
    prefetch->changed.wait(hold, [&] {
        bool reading = std::any_of(prefetch->entries.begin(), prefetch->entries.end(),
                                   [](const PrefetchEntry& e) { return e.state == EntryState::READING; });
        return !reading && (prefetch->next >= prefetch->entries.size() || prefetch->readyBytes >= READY_BYTES_LIMIT);
    });
}

void StopSpritePrefetch() { gPrefetch.reset(); }
