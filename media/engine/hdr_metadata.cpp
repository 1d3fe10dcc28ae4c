/*
 * Gathers the HDR10 mastering-display and content-light-level metadata of a video stream and
 * formats it as libx265 parameters. The metadata comes either from the container's stream side
 * data or from the side data of the first picture that decodes. Both readers copy a side-data
 * payload into the HdrMetadata only when it is at least as large as the libavutil struct, and then
 * set the matching Has flag. The picture path opens a second demuxer on the same URL with its own
 * single-threaded decoder, which is opened and freed under CodecLock.
 */
#include "media/engine/hdr_metadata.h"

#include <cmath>
#include <mutex>

#include "media/ffapi.h"
#include "media/ffptr.h"
#include "media/loader.h"
#include "media/text.h"
#include "media/util.h"

namespace zorvex {
namespace {

// A few pictures at most: the metadata comes with the first one that decodes.
constexpr int kMaxPackets = 64;

// Fields whose side data is absent keep what m already held. HasMastering is set only when the
// payload flags primaries or luminance as present, so a block with neither flag leaves the
// metadata empty.
void TakeFrameSideData(const AVFrame* frame, HdrMetadata& m) {
    if (const AVFrameSideData* d =
            ff::av_frame_get_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA);
        d != nullptr && d->size >= sizeof(AVMasteringDisplayMetadata)) {
        m.Mastering = *reinterpret_cast<const AVMasteringDisplayMetadata*>(d->data);
        m.HasMastering = m.Mastering.has_primaries || m.Mastering.has_luminance;
    }
    if (const AVFrameSideData* d =
            ff::av_frame_get_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL);
        d != nullptr && d->size >= sizeof(AVContentLightMetadata)) {
        m.LightLevel = *reinterpret_cast<const AVContentLightMetadata*>(d->data);
        m.HasLightLevel = true;
    }
}

// Rounds value times scale to an integer, with 0 for a zero denominator; a white-point x of
// 3127/10000 at scale 50000 gives 15635.
long Scaled(AVRational value, double scale) {
    return value.den != 0 ? std::lround(scale * value.num / value.den) : 0;
}

}  // namespace

HdrMetadata StreamHdrMetadata(const AVStream* stream) {
    HdrMetadata m;
    std::size_t size = 0;
    if (const std::uint8_t* data =
            ff::av_stream_get_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, &size);
        data != nullptr && size >= sizeof(AVMasteringDisplayMetadata)) {
        m.Mastering = *reinterpret_cast<const AVMasteringDisplayMetadata*>(data);
        m.HasMastering = m.Mastering.has_primaries || m.Mastering.has_luminance;
    }
    if (const std::uint8_t* data =
            ff::av_stream_get_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, &size);
        data != nullptr && size >= sizeof(AVContentLightMetadata)) {
        m.LightLevel = *reinterpret_cast<const AVContentLightMetadata*>(data);
        m.HasLightLevel = true;
    }
    return m;
}

HdrMetadata FirstPictureHdrMetadata(const AVFormatContext* input, int streamIndex) {
    HdrMetadata m;
    if (input == nullptr || input->url == nullptr) return m;
    AVFormatContext* raw = nullptr;
    AVDictionary* options = nullptr;
    SetLocalProtocolWhitelist(&options);
    // A fresh context on the same URL and demuxer, so reading packets here does not move the
    // caller's input.
    const int opened = ff::avformat_open_input(&raw, input->url, input->iformat, &options);
    ff::av_dict_free(&options);
    if (opened < 0) return m;
    InputContextPtr ic(raw);
    if (FindStreamInfoLocked(ic.get()) < 0 || streamIndex < 0 ||
        streamIndex >= static_cast<int>(ic->nb_streams)) {
        return m;
    }
    const AVCodecParameters* par = ic->streams[streamIndex]->codecpar;
    const AVCodec* codec = ff::avcodec_find_decoder(par->codec_id);
    if (codec == nullptr) return m;
    CodecContextPtr c(ff::avcodec_alloc_context3(codec));
    if (!c || ff::avcodec_parameters_to_context(c.get(), par) < 0) return m;
    // With one thread, frame threading does not hold decoded frames back, so a picture can come
    // out within the few packets allowed.
    c->thread_count = 1;
    {
        std::lock_guard lock(CodecLock());
        if (ff::avcodec_open2(c.get(), codec, nullptr) < 0) return m;
    }
    PacketPtr packet(ff::av_packet_alloc());
    FramePtr frame(ff::av_frame_alloc());
    bool decoded = false;
    // Packets of other streams are dropped without counting; only the chosen stream's packets
    // count against kMaxPackets. At end of input a null packet drains the decoder, one more frame
    // is tried, and the loop stops.
    for (int read = 0; packet && frame && !decoded && read < kMaxPackets;) {
        const int ret = ff::av_read_frame(ic.get(), packet.get());
        const bool end = ret < 0;
        if (!end && packet->stream_index != streamIndex) {
            ff::av_packet_unref(packet.get());
            continue;
        }
        ++read;
        ff::avcodec_send_packet(c.get(), end ? nullptr : packet.get());
        ff::av_packet_unref(packet.get());
        if (ff::avcodec_receive_frame(c.get(), frame.get()) >= 0) {
            TakeFrameSideData(frame.get(), m);
            decoded = true;
        }
        if (end) break;
    }
    // The decoder is freed under the same lock it was opened with.
    std::lock_guard lock(CodecLock());
    c.reset();
    return m;
}

std::string X265HdrParams(const HdrMetadata& m) {
    if (m.Empty()) return "";
    std::string params = "hdr10=1";
    // Mastering is written only when both primaries and luminance are flagged; a block with just
    // one of them still yields hdr10=1 and any max-cll. For a max of 1000 and a min of 0.005
    // cd/m2, the L part reads L(10000000,50).
    if (m.HasMastering && m.Mastering.has_primaries && m.Mastering.has_luminance) {
        // x265 counts chromaticity in 0.00002 and luminance in 0.0001 cd/m2;
        // FFmpeg keeps the primaries in R, G, B order, x265 asks for G, B, R.
        const auto& p = m.Mastering.display_primaries;
        auto xy = [](const AVRational* c) {
            return text::Fmt("(%ld,%ld)", Scaled(c[0], 50000), Scaled(c[1], 50000));
        };
        params += ":master-display=G" + xy(p[1]) + "B" + xy(p[2]) + "R" + xy(p[0]) + "WP" +
                  xy(m.Mastering.white_point) +
                  text::Fmt("L(%ld,%ld)", Scaled(m.Mastering.max_luminance, 10000),
                            Scaled(m.Mastering.min_luminance, 10000));
    }
    if (m.HasLightLevel) {
        params += text::Fmt(":max-cll=%u,%u", m.LightLevel.MaxCLL, m.LightLevel.MaxFALL);
    }
    return params;
}

}  // namespace zorvex
