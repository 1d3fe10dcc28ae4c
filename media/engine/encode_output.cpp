// Frame encoding and packet output: video pictures are dropped or repeated to
// hold the output frame rate, audio samples are converted and cut into encoder
// frames, subtitles are encoded with their display times, and every packet,
// encoded or copied, leaves through the stream's bitstream filters into the
// interleaving muxer.
#include <algorithm>
#include <cstdio>

#include "media/engine/transcoder.h"
#include "media/log.h"
#include "media/util.h"

namespace zorvex {

void Transcoder::EncodeVideoFrame(OutputStreamRuntime& rt, AVFrame* picture,
                                  std::int64_t syncPosition) {
    // The video frame budget left in `left` counts frames already written against the user's video
    // frame cap, so repeats also use up the cap.
    AVCodecContext* c = rt.Codec;
    const double target = VideoSync::TargetPosition(syncPosition, c->time_base);
    const std::int64_t left = s_.MaxFrames[skVideo] - rt.FrameNumber;
    int previousCopies = 0;
    // VideoSync decides how many output slots this picture fills at its target position: zero or
    // less drops it, and more than one repeats it. previousCopies says how many of those slots
    // come before the picture's own time and so show the previous picture.
    const int n = rt.Sync->FramesToWrite(target, left, &previousCopies);
    if (n <= 0) return;
    // With no kept picture there is nothing earlier to repeat, so every slot gets the new picture.
    if (!rt.LastPicture) previousCopies = 0;

    picture->pict_type = AV_PICTURE_TYPE_NONE;  // the encoder decides
    picture->quality = static_cast<int>(rt.Out->Quality);
    const AVCodecContext* generic = e_.CodecOptions[skVideo].get();
    // Field order is forced only when the general video options ask for interlaced DCT or motion
    // estimation and a field order was chosen; -1 means none was.
    if (generic != nullptr &&
        (generic->flags & (AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME)) != 0 &&
        s_.TopFieldFirst != -1) {
        picture->top_field_first = s_.TopFieldFirst;
    }
    for (int i = 0; i < n; ++i) {
        // The first slot is always sent, so a stop request can cut repeats but never loses the
        // picture itself.
        if (i > 0 && e_.StopRequested) break;
        AVFrame* shown = i < previousCopies ? rt.LastPicture.get() : picture;
        // Each copy takes the sync's current timestamp in the encoder time base, and FrameWritten
        // then moves it on by one slot.
        shown->pts = rt.Sync->SyncTimestamp();
        SendFrame(rt, shown);
        rt.Sync->FrameWritten();
        ++rt.FrameNumber;
        if (e_.Preview.Wanted()) ProducePreview(rt, shown);
    }
    // Kept (a reference, not a copy) for the slots before the next picture.
    if (!rt.Sync->FillsGaps()) return;
    // If allocation or referencing fails, LastPicture stays empty and the next call sends only new
    // pictures.
    if (!rt.LastPicture) rt.LastPicture.reset(ff::av_frame_alloc());
    if (rt.LastPicture) {
        ff::av_frame_unref(rt.LastPicture.get());
        if (ff::av_frame_ref(rt.LastPicture.get(), picture) < 0) rt.LastPicture.reset();
    }
}

// Audio frames go into the stream's converter, and every whole encoder frame it can give is
// encoded at once.
void Transcoder::do_audio_out(OutputStreamState& os, AVFrame* samples, std::int64_t syncPosition) {
    OutputStreamRuntime& rt = *os.Run;
    if (!rt.AudioLimitSet) {
        rt.AudioLimitSet = true;
        // Files read one after the other continue each other's clock.
        if (!e_.JoinMode && os.SourceIndex >= 0) {
            const InputStreamState& ist = ist_[static_cast<size_t>(os.SourceIndex)];
            // The limit is the larger of the input file's stated length and the stream's own
            // duration, both in microseconds. For example, a duration of 90000 in time base
            // 1/90000 gives 1000000, and the slack is added on top. It is set on the first call
            // only.
            std::int64_t stated = StatedLengthUs(ist.FileIndex);
            if (ist.Stream->duration != AV_NOPTS_VALUE && ist.Stream->duration > 0) {
                stated = std::max(stated, ff::av_rescale_q(ist.Stream->duration,
                                                           ist.Stream->time_base, {1, 1000000}));
            }
            if (stated > 0) rt.Audio->LimitPositions(stated + kTimestampJumpSlackUs);
        }
    }
    if (!rt.Audio->Push(samples, syncPosition)) throw FFmpegException(rt.Audio->LastError());
    PullAudio(rt);
}

void Transcoder::PullAudio(OutputStreamRuntime& rt) {
    for (;;) {
        // A negative result is an error, zero means no whole frame is ready yet, and a positive
        // result fills audioFrame_.
        const int pulled = rt.Audio->Pull(audioFrame_.get());
        if (pulled < 0) throw FFmpegException(rt.Audio->LastError());
        if (pulled == 0) return;
        // Frames past the audio frame cap are still pulled and then dropped, so the converter
        // keeps draining.
        if (rt.FrameNumber < s_.MaxFrames[skAudio]) {
            SendFrame(rt, audioFrame_.get());
            ++rt.FrameNumber;
        }
        // audioFrame_ is reused for every pull, so it is emptied before the next one.
        ff::av_frame_unref(audioFrame_.get());
    }
}

void Transcoder::EncodeSubtitle(OutputStreamRuntime& rt, const AVSubtitle& subtitle,
                                std::int64_t packetPts) {
    std::vector<PacketPtr> packets;
    // Subtitle times are made relative to the start time before they are encoded.
    const std::int64_t pts = packetPts == NoPtsValue ? NoPtsValue : packetPts - s_.StartTime;
    if (!rt.Subtitles->Encode(rt.Codec, subtitle, pts, rt.PacketTimeBase, packets)) {
        // An encoding failure is only logged, and the subtitle skipped, when it has no time and
        // errors are not fatal; any other failure throws.
        if (pts == NoPtsValue && !s_.ExitOnError) {
            Logger().Log(&e_, llError, rt.Subtitles->LastError());
            return;
        }
        throw FFmpegException(rt.Subtitles->LastError());
    }
    for (PacketPtr& packet : packets) {
        ++rt.FrameNumber;
        WritePacket(rt, std::move(packet));
    }
}

void Transcoder::SendFrame(OutputStreamRuntime& rt, const AVFrame* frame) {
    // When the encoder is full it gets one chance: queued packets are drained and the frame is
    // sent again. A second EAGAIN then reaches the error branch.
    for (int attempt = 0;; ++attempt) {
        FFmpegErrorCapture reason;
        const int ret = ff::avcodec_send_frame(rt.Codec, frame);
        if (ret == AVERROR(EAGAIN) && attempt == 0) {
            ReceivePackets(rt);  // room for the frame
            continue;
        }
        // A null frame asks the encoder to drain, so EOF on a second drain is not an error.
        if (ret < 0 && !(frame == nullptr && ret == AVERROR_EOF)) {
            Logger().Log(&e_, llError, FFmpegErrorText(rt.Out->Encoder->name, ret));
            throw FFmpegException(reason.Append(
                rt.Type == AVMEDIA_TYPE_AUDIO ? "Audio encoding failed" : "Video encoding failed"));
        }
        break;
    }
    if (frame != nullptr && frame->pts != AV_NOPTS_VALUE) {
        // How far the output has come: what the encoder was given, which its
        // delay does not hold back.
        const std::int64_t length =
            rt.Type == AVMEDIA_TYPE_AUDIO
                ? ff::av_rescale_q(frame->nb_samples, AVRational{1, rt.Codec->sample_rate},
                                   rt.Codec->time_base)
                : 1;
        const double end = static_cast<double>(frame->pts + length) * av_q2d(rt.Codec->time_base);
        // Position only moves forward.
        if (end > rt.Position) rt.Position = end;
    }
    ReceivePackets(rt);
}

void Transcoder::ReceivePackets(OutputStreamRuntime& rt) {
    AVCodecContext* c = rt.Codec;
    // Packets are taken until the encoder wants input or is finished. encoded_ is reused, so each
    // packet is moved into its own packet before it is written.
    for (;;) {
        FFmpegErrorCapture reason;
        const int ret = ff::avcodec_receive_packet(c, encoded_.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return;
        if (ret < 0) {
            Logger().Log(&e_, llError, FFmpegErrorText(rt.Out->Encoder->name, ret));
            throw FFmpegException(reason.Append(
                rt.Type == AVMEDIA_TYPE_AUDIO ? "Audio encoding failed" : "Video encoding failed"));
        }
        if (rt.Type == AVMEDIA_TYPE_VIDEO) {
            ++rt.CodedFrames;
            videoSize_ += encoded_->size;
            VideoStatsFrame stats;
            stats.Quality = -1;
            ReadPacketQualityStats(encoded_.get(), c->width, c->height, false, stats);
            // ReadPacketQualityStats leaves -1 when the packet has no statistics, and the last
            // known quality is then kept.
            if (stats.Quality >= 0) rt.LastQuality = stats.Quality;
            if (s_.DoPsnr) {
                // Quality statistics: quality, picture type, error count, two
                // reserved bytes, then one 64-bit squared error per plane.
                size_t size = 0;
                const std::uint8_t* data =
                    ff::av_packet_get_side_data(encoded_.get(), AV_PKT_DATA_QUALITY_STATS, &size);
                // Byte 5 holds the count of error values. At most three planes are read, and each
                // value is read only when its 8 bytes fit in the side data; plane 0 reads bytes 8
                // to 15 and needs at least 16 bytes.
                for (size_t i = 0; data != nullptr && i < 3 && i < data[5] && 16 + 8 * i <= size;
                     ++i) {
                    std::uint64_t error = 0;
                    // The value is built from its last byte down, which reads the 8 bytes as
                    // little-endian.
                    for (int b = 7; b >= 0; --b) error = error << 8 | data[8 + 8 * i + b];
                    rt.LastError[i] = error;
                    rt.TotalError[i] += error;
                }
            }
            if (encoded_->duration == 0 && c->framerate.num > 0 && c->framerate.den > 0) {
                // A packet with no duration gets one frame's length. At 25/1 fps this is 1 tick in
                // time base 1/25, or 3600 ticks in time base 1/90000.
                encoded_->duration = ff::av_rescale_q(1, av_inv_q(c->framerate), c->time_base);
            }
            if (rt.PassLog != nullptr && c->stats_out != nullptr) {
                // First-pass statistics go to the log file opened for encoders that do not keep
                // their own.
                std::fputs(c->stats_out, rt.PassLog);
            }
            if (!s_.VstatsFilename.empty()) WriteVideoStats(rt, encoded_.get());
        } else if (rt.Type == AVMEDIA_TYPE_AUDIO) {
            audioSize_ += encoded_->size;
        }
        PacketPtr packet(ff::av_packet_alloc());
        if (!packet) throw FFmpegException("av_mallocz fail");
        ff::av_packet_move_ref(packet.get(), encoded_.get());
        WritePacket(rt, std::move(packet));
    }
}

void Transcoder::FlushEncoder(OutputStreamRuntime& rt) {
    // Ended makes a second flush do nothing. The encoder is drained first so that its last packets
    // pass through the bitstream filters before those filters give up what they still hold.
    if (rt.Ended) return;
    rt.Ended = true;
    if (rt.EncodingNeeded && rt.EncoderOpen && rt.Type != AVMEDIA_TYPE_SUBTITLE) {
        SendFrame(rt, nullptr);
    }
    std::vector<PacketPtr> rest;
    if (!rt.Bsf.Flush(rest)) {
        if (s_.ExitOnError) throw FFmpegException(rt.Bsf.LastError());
        Logger().Log(&e_, llError, rt.Bsf.LastError());
    }
    for (PacketPtr& packet : rest) MuxPacket(rt, packet.get());
}

void Transcoder::WritePacket(OutputStreamRuntime& rt, PacketPtr packet) {
    // Without bitstream filters the packet goes straight to the muxer.
    packet->stream_index = rt.Stream->index;
    if (rt.Bsf.Empty()) {
        MuxPacket(rt, packet.get());
        return;
    }
    std::vector<PacketPtr> filtered;
    if (!rt.Bsf.Filter(std::move(packet), filtered)) {
        if (s_.ExitOnError) throw FFmpegException(rt.Bsf.LastError());
        Logger().Log(&e_, llError, rt.Bsf.LastError());  // written unfiltered
    }
    for (PacketPtr& p : filtered) MuxPacket(rt, p.get());
}

void Transcoder::MuxPacket(OutputStreamRuntime& rt, AVPacket* packet) {
    AVStream* st = rt.Stream;
    // Packet times are in the filters' output time base once the filters are initialized, and
    // otherwise in the encoder's time base; either way they are rescaled to the stream's.
    const AVRational from = rt.Bsf.Initialized() ? rt.Bsf.OutputTimeBase() : rt.PacketTimeBase;
    ff::av_packet_rescale_ts(packet, from, st->time_base);
    packet->stream_index = st->index;
    // Muxers take only increasing decoding timestamps; a stream whose input
    // repeats one (a cut, a damaged file) is moved on by one tick.
    if (packet->dts != AV_NOPTS_VALUE && rt.LastDts != NoPtsValue && packet->dts <= rt.LastDts) {
        // For example, LastDts 100 and an incoming dts of 100 give a dts of 101, and a pts of 100
        // is raised to 101 so that pts never precedes dts.
        packet->dts = rt.LastDts + 1;
        if (packet->pts != AV_NOPTS_VALUE && packet->pts < packet->dts) packet->pts = packet->dts;
    }
    if (packet->dts != AV_NOPTS_VALUE) rt.LastDts = packet->dts;
    const std::int64_t at = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    // Encoded streams already move Position in SendFrame, so only copied streams update it here,
    // from each packet's end.
    if (!rt.EncodingNeeded && at != AV_NOPTS_VALUE) {
        const double end = static_cast<double>(at + packet->duration) * av_q2d(st->time_base);
        if (end > rt.Position) rt.Position = end;
    }
    FFmpegErrorCapture reason;
    // The interleaving muxer may hold the packet back to order it against other streams.
    const int ret = ff::av_interleaved_write_frame(rt.File->Context.get(), packet);
    if (ret < 0) {
        throw FFmpegException(reason.Append(FFmpegErrorText("av_interleaved_write_frame()", ret)));
    }
    ++rt.PacketsMuxed;
}

void Transcoder::WriteVideoStats(OutputStreamRuntime& rt, const AVPacket* packet) {
    if (rt.Type != AVMEDIA_TYPE_VIDEO) return;
    const AVCodecContext* c = rt.Codec;
    VideoStatsFrame frame;
    frame.FrameNumber = rt.CodedFrames;
    frame.Quality = rt.LastQuality;
    ReadPacketQualityStats(packet, c->width, c->height, s_.DoPsnr, frame);
    frame.FrameBytes = packet->size;
    frame.VideoSize = videoSize_;
    // The position after this frame; the encoder's delay does not move it.
    frame.SyncTimestamp = packet->pts != AV_NOPTS_VALUE
                              ? packet->pts + std::max<std::int64_t>(packet->duration, 1)
                              : rt.CodedFrames;
    frame.TimeBase = c->time_base;
    // The statistics file is created on the first frame and then shared by all video streams.
    if (!vstats_) {
        if (s_.VstatsBesideOutput) {
            // Beside the output, where the user looks for it; a folder that
            // cannot take it (the output went to a read-only share) leaves the
            // cache folder.
            const std::string& output = rt.File->FileName;
            const size_t slash = output.rfind('/');
            // A name with no folder is taken to be in the current folder. For example, "out.mp4"
            // puts the statistics beside it in ".", and "/media/a/out.mp4" puts them in
            // "/media/a".
            const std::string folder = slash == std::string::npos ? "." : output.substr(0, slash);
            vstats_ = std::make_unique<VideoStatsFile>(folder + "/" + s_.VstatsFilename,
                                                       UserCacheFolder() + "/" + s_.VstatsFilename);
        } else {
            vstats_ = std::make_unique<VideoStatsFile>(s_.VstatsFilename);
        }
    }
    // A failed write throws, stopping the task.
    if (!vstats_->Write(frame)) throw FFmpegException(vstats_->LastError());
}

}  // namespace zorvex
