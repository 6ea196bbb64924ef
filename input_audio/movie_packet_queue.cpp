// A queue of a movie's compressed packets (see movie_packet_queue_internal.h).
#include "input_audio/movie_packet_queue_internal.h"

#include <algorithm>

namespace {

// Bytes a packet held in a queue costs beside its data: the packet record, its buffer's reference
// and the decoders' padding.
inline constexpr size_t PACKET_OVERHEAD = 256;

}  // namespace

PacketQueue::~PacketQueue()
{
    while (!packets_.empty()) Pop();
}

bool PacketQueue::Push(AVPacket* p, std::optional<double> atS)
{
    AVPacket* kept = av_packet_alloc();
    if (!kept) return false;
    av_packet_move_ref(kept, p);
    bytes_ += Cost(kept);
    packets_.push_back(Held{kept, atS});
    return true;
}

void PacketQueue::Pop()
{
    bytes_ -= Cost(packets_.front().packet);
    av_packet_free(&packets_.front().packet);
    packets_.pop_front();
}

void PacketQueue::PopInto(AVPacket* p)
{
    bytes_ -= Cost(packets_.front().packet);
    av_packet_move_ref(p, packets_.front().packet);
    av_packet_free(&packets_.front().packet);
    packets_.pop_front();
}

double PacketQueue::SpanS() const
{
    if (packets_.empty() || !packets_.front().atS || !packets_.back().atS) return 0;
    return std::max(0.0, *packets_.back().atS - *packets_.front().atS);
}

size_t PacketQueue::Cost(const AVPacket* p)
{
    size_t data = std::max(static_cast<size_t>(std::max(p->size, 0)), p->buf ? p->buf->size : 0);
    for (int i = 0; i < p->side_data_elems; ++i) data += p->side_data[i].size;
    return data + PACKET_OVERHEAD;
}
