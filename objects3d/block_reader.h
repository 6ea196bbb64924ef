// Reading a file or memory file in large blocks and handing out its bytes field by field:
// one system call per block instead of one per field. Private to the object readers.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "files/file_channels.h"

class BlockReader {
public:
    // Reads from the source's position to its size.
    explicit BlockReader(ReadSource& source) : source_(source)
    {
        if (source.memData) {
            if (source.pos >= 0 && source.pos <= source.size) {
                cursor_ = source.memData + source.pos;
                end_ = source.memData + source.size;
            }
        } else {
            fileLeft_ = source.size > source.pos ? source.size - source.pos : 0;
        }
    }

    // Bytes not yet handed out.
    int64_t Remaining() const { return (end_ - cursor_) + fileLeft_; }

    // Exactly n bytes (passed over when out is null), or false (nothing more can be read
    // after a failed block read).
    bool Take(void* out, int64_t n)
    {
        auto* dst = static_cast<uint8_t*>(out);
        if (n < 0 || n > Remaining()) return false;
        while (n > 0) {
            if (cursor_ == end_ && !Refill()) return false;
            int64_t part = std::min<int64_t>(n, end_ - cursor_);
            if (dst) {
                std::memcpy(dst, cursor_, static_cast<size_t>(part));
                dst += part;
            }
            cursor_ += part;
            n -= part;
        }
        return true;
    }
    // One byte, or -1 at the end.
    int Next()
    {
        if (cursor_ == end_ && !Refill()) return -1;
        return *cursor_++;
    }
    bool U8(uint8_t& v) { return Take(&v, 1); }
    bool U32(uint32_t& v)
    {
        uint8_t b[4];
        if (!Take(b, 4)) return false;
        v = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
            static_cast<uint32_t>(b[3]) << 24;
        return true;
    }
    bool I32(int32_t& v)
    {
        uint32_t u;
        if (!U32(u)) return false;
        v = static_cast<int32_t>(u);
        return true;
    }
    bool F32(float& v)
    {
        uint32_t u;
        if (!U32(u)) return false;
        std::memcpy(&v, &u, 4);
        return true;
    }
    bool F64(double& v)
    {
        uint32_t lo, hi;
        if (!U32(lo) || !U32(hi)) return false;
        uint64_t u = static_cast<uint64_t>(hi) << 32 | lo;
        std::memcpy(&v, &u, 8);
        return true;
    }

private:
    static constexpr int BLOCK = 1 << 16;

    bool Refill()
    {
        if (fileLeft_ <= 0) return false;
        if (!buffer_) buffer_ = std::make_unique<uint8_t[]>(BLOCK);
        int want = static_cast<int>(std::min<int64_t>(fileLeft_, BLOCK));
        if (!source_.Read(buffer_.get(), want)) {
            fileLeft_ = 0;  // a short disk read: the rest counts as missing
            return false;
        }
        fileLeft_ -= want;
        cursor_ = buffer_.get();
        end_ = cursor_ + want;
        return true;
    }

    ReadSource& source_;
    std::unique_ptr<uint8_t[]> buffer_;
    const uint8_t* cursor_ = nullptr;
    const uint8_t* end_ = nullptr;
    int64_t fileLeft_ = 0;
};
