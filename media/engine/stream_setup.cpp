// Stream setup: the copy or encode parameters of each output stream, the
// picture and sound parameters the encoder takes.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "media/display_rotation.h"
#include "media/engine/encoder_rules.h"
#include "media/engine/picture_geometry.h"
#include "media/engine/transcoder.h"
#include "media/log.h"
#include "media/text.h"

namespace zorvex {

// Copied streams take the source's parameters as they are; encoded ones get
// what their encoder needs from the source and the settings, and mark their
// source for decoding.
void Transcoder::SetupStreams() {
    for (const auto& r : runtimes_) {
        OutputStreamRuntime& rt = *r;
        InputStreamState& ist =
            ist_[static_cast<size_t>(ost_[static_cast<size_t>(rt.TableIndex)].SourceIndex)];
        // AV_DICT_DONT_OVERWRITE keeps any tag already set on the output stream and adds only the
        // source tags it lacks.
        ff::av_dict_copy(&rt.Stream->metadata, ist.Stream->metadata, AV_DICT_DONT_OVERWRITE);
        // StillPicture is taken from the source before the encode branch clears the
        // attached-picture flag, so the progress report can still leave a cover picture's position
        // out of the output time.
        rt.StillPicture = (ist.Stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
        rt.Stream->disposition = ist.Stream->disposition;
        if (rt.Out->StreamCopy) {
            SetupCopy(rt, ist);
        } else {
            // The encoder writes its own name; an encoded cover picture becomes
            // an ordinary picture stream.
            ff::av_dict_set(&rt.Stream->metadata, "encoder", nullptr, 0);
            rt.Stream->disposition &=
                ~(AV_DISPOSITION_ATTACHED_PIC | AV_DISPOSITION_TIMED_THUMBNAILS);
            // The source's chroma siting is handed to the encoder context before SetupEncode, so
            // the encoded pictures declare the same sample location as the decoded ones.
            rt.Codec->chroma_sample_location = ist.Stream->codecpar->chroma_location;
            SetupEncode(rt, ist);
        }
    }
    // This runs only after every runtime is set up, because one source can feed several output
    // states: a single encoding output makes the source decode, while a source that feeds only
    // copies is never decoded.
    for (const OutputStreamState& os : ost_) {
        if (os.Run->EncodingNeeded) ist_[static_cast<size_t>(os.SourceIndex)].DecodingNeeded = true;
    }
}

// Rejects a copy that some setting needs decoded frames for, then copies the source's codec
// parameters into the output stream, chooses the codec tag, carries over the aspect, rates and
// time base, and runs the named bitstream filters, whose output parameters and time base replace
// the copied ones.
void Transcoder::SetupCopy(OutputStreamRuntime& rt, InputStreamState& ist) {
    const AVCodecParameters* in = ist.Stream->codecpar;
    AVCodecParameters* par = rt.Stream->codecpar;
    const AVOutputFormat* format = rt.File->Context->oformat;
    // The sum is formed in 64 bits, so the padded extradata size is checked without the check
    // itself overflowing int.
    if (static_cast<std::int64_t>(in->extradata_size) + AV_INPUT_BUFFER_PADDING_SIZE > INT_MAX) {
        throw FFmpegException("icodec.extradata_size is invalid (too large)");
    }
    switch (in->codec_type) {
        case AVMEDIA_TYPE_VIDEO:
            // All three video checks exist because hooks and previews work on decoded pictures,
            // and a copied stream never produces any.
            if (e_.HookCallback || e_.Hooks.HasCustomHook()) {
                throw FFmpegException(
                    "-vcodec copy and CustomHook are incompatible (frames are not decoded)");
            }
            if (e_.Hooks.HasFrameHooks()) {
                throw FFmpegException(
                    "-vcodec copy and -vhook are incompatible (frames are not decoded)");
            }
            if (e_.Preview.Flags() != 0) {
                throw FFmpegException(
                    "-vcodec copy and PostHooks are incompatible (frames are not decoded)");
            }
            break;
        case AVMEDIA_TYPE_AUDIO:
            if (s_.AudioVolume != 256) {
                throw FFmpegException(
                    "-acodec copy and -vol are incompatible (frames are not decoded)");
            }
            break;
        case AVMEDIA_TYPE_SUBTITLE:
            break;
        default:
            throw FFmpegException("invalid codec_type of output stream");
    }

    // A nonzero tag already set on the codec context wins over any tag chosen below.
    const std::uint32_t forcedTag = rt.Codec != nullptr ? rt.Codec->codec_tag : 0;
    if (ff::avcodec_parameters_copy(par, in) < 0) throw FFmpegException("av_mallocz fail");
    // The input's tag goes along where the output format reads it the same way.
    std::uint32_t tag = forcedTag;
    // The input's tag is kept when the output format has no tag table, when the table maps that
    // tag back to the same codec id, or when the table has no tag at all for the codec; otherwise
    // the tag stays 0 and the muxer picks its own.
    if (tag == 0) {
        const AVCodecTag* const* table = format->codec_tag;
        if (table == nullptr || ff::av_codec_get_id(table, in->codec_tag) == in->codec_id ||
            ff::av_codec_get_tag(table, in->codec_id) == 0) {
            tag = in->codec_tag;
        }
    }
    par->codec_tag = tag;
    if (in->codec_type == AVMEDIA_TYPE_AUDIO) {
        if ((par->block_align == 1 && par->codec_id == AV_CODEC_ID_MP3) ||
            par->codec_id == AV_CODEC_ID_AC3) {
            par->block_align = 0;
        }
    }
    if (in->codec_type == AVMEDIA_TYPE_VIDEO) {
        // The container's sample aspect comes before the codec-level one, and is used whenever its
        // numerator is nonzero.
        rt.Stream->sample_aspect_ratio = ist.Stream->sample_aspect_ratio.num != 0
                                             ? ist.Stream->sample_aspect_ratio
                                             : in->sample_aspect_ratio;
        // An asked aspect relabels the copied pictures: only the container says it.
        const double aspect = rt.Out->Requested.DisplayAspect;
        if (aspect > 0 && in->width > 0 && in->height > 0) {
            // Worked example: an asked aspect of 16/9 on a 720x576 picture gives 16/9 × 576/720 ≈
            // 1.4222, which av_d2q turns into 64:45 with no term above 255.
            rt.Stream->sample_aspect_ratio = ff::av_d2q(aspect * in->height / in->width, 255);
            par->sample_aspect_ratio = rt.Stream->sample_aspect_ratio;
        }
        rt.Stream->avg_frame_rate = ist.Stream->avg_frame_rate;
        rt.Stream->r_frame_rate = ist.Stream->r_frame_rate;
    }
    rt.Stream->time_base = ist.Stream->time_base;  // a hint for the muxer
    // PacketTimeBase starts as the source's time base, so CopyPacket's rescale is an identity
    // unless a bitstream filter changes the time base.
    rt.PacketTimeBase = ist.Stream->time_base;

    for (const std::string& name : rt.Out->Bsf) {
        if (!rt.Bsf.Add(name)) throw FFmpegException(rt.Bsf.LastError());
    }
    // Init runs even when no filter is named; only a non-empty chain replaces the copied
    // parameters and the stream time base below.
    if (!rt.Bsf.Init(par, rt.PacketTimeBase, rt.Stream->index, "copy")) {
        throw FFmpegException(rt.Bsf.LastError());
    }
    if (!rt.Bsf.Empty()) {
        ff::avcodec_parameters_copy(par, rt.Bsf.OutputParameters());
        rt.Stream->time_base = rt.Bsf.OutputTimeBase();
    }
}

// Marks the runtime as encoding, lets the per-type chooser fill in the encoder context, creates
// the converter, frame sync or subtitle encoder that the type needs, and finishes with the
// two-pass setup, which every encoded type goes through.
void Transcoder::SetupEncode(OutputStreamRuntime& rt, InputStreamState& ist) {
    AVCodecContext* c = rt.Codec;
    rt.EncodingNeeded = true;
    switch (rt.Type) {
        case AVMEDIA_TYPE_AUDIO:
            ChooseAudioParameters(rt, ist);
            rt.Audio = std::make_unique<AudioConverter>();
            break;
        case AVMEDIA_TYPE_VIDEO: {
            const SourcePicture picture = ChooseVideoParameters(rt, ist);
            // ChooseVideoParameters may leave the format at NONE when neither the request nor the
            // default rule yields one, and no encoder can be opened without it.
            if (c->pix_fmt == AV_PIX_FMT_NONE) {
                throw FFmpegException("Video pixel format is unknown, stream cannot be encoded");
            }
            // The muxer's variable-frame-rate flag is passed to VideoSync alongside the chosen
            // sync method.
            const bool variable = (rt.File->Context->oformat->flags & AVFMT_VARIABLE_FPS) != 0;
            rt.Sync = std::make_unique<VideoSync>(s_.VideoSyncMethod, variable, s_.Verbose);
            // Without a decoder nothing about the picture is known; with one, a
            // picture of no size or format comes from a cut-off or broken stream.
            if (DecoderFor(ist) == nullptr) FailNoDecoder(ist);
            const AVCodecParameters* par = ist.Stream->codecpar;
            if (par->width <= 0 || par->height <= 0 || par->format < 0) {
                throw FFmpegException(
                    DamagedFileText(e_.InputFiles[static_cast<size_t>(ist.FileIndex)].FileName));
            }
            // The last error is cleared first, so the failure message carries only text that
            // ConfigureFilters itself left.
            e_.SetLastError("");
            if (!ConfigureFilters(rt, ist, picture.Rotation)) {
                throw FFmpegException(e_.LastError().empty()
                                          ? std::string("Error opening filters!")
                                          : "Error opening filters: " + e_.LastError());
            }
            break;
        }
        case AVMEDIA_TYPE_SUBTITLE:
            rt.Subtitles = std::make_unique<SubtitleEncoder>();
            break;
        default:
            throw FFmpegException("invalid codec_type of output stream");
    }
    SetupTwoPass(rt);
}

// Builds the source picture from the codec parameters, the container's sample aspect, the stream
// rotation and the crop settings, then sets the encoder's pixel format, frame size and sample
// aspect, the rate-control buffer for one muxer, and the frame rate and time base; the returned
// picture's rotation is what the filter graph is configured with.
SourcePicture Transcoder::ChooseVideoParameters(OutputStreamRuntime& rt,
                                                const InputStreamState& ist) {
    AVCodecContext* c = rt.Codec;
    const AVCodec* encoder = rt.Out->Encoder;
    const TStreamRequest& want = rt.Out->Requested;
    const AVCodecParameters* par = ist.Stream->codecpar;
    AVFormatContext* ic = e_.InputFiles[static_cast<size_t>(ist.FileIndex)].Context.get();

    SourcePicture picture;
    picture.Width = par->width;
    picture.Height = par->height;
    // Anamorphic sources often carry their sample aspect only in the container.
    picture.SampleAspect = ff::av_guess_sample_aspect_ratio(ic, ist.Stream, nullptr);
    picture.Rotation = RotationOf(ist.Stream);
    picture.CropTop = s_.CropTop;
    picture.CropBottom = s_.CropBottom;
    picture.CropLeft = s_.CropLeft;
    picture.CropRight = s_.CropRight;

    // 8-bit 4:2:0 unless a pixel format is asked for: 10-bit or 4:4:4 sources
    // would otherwise give profiles that players and devices refuse.
    if (want.PixelFormat != AV_PIX_FMT_NONE) {
        c->pix_fmt = want.PixelFormat;
        TCustomFFmpeg::ChoosePixelFormat(c, encoder);
    } else {
        c->pix_fmt = DefaultPixelFormat(encoder, static_cast<AVPixelFormat>(par->format),
                                        c->strict_std_compliance);
    }

    // When the shown picture has no positive size, the encoder's width, height and sample aspect
    // are left as they were.
    if (picture.ShownWidth() > 0 && picture.ShownHeight() > 0) {
        FrameRequest request;
        request.Width = want.Width;
        request.Height = want.Height;
        request.DisplayAspect = want.DisplayAspect;
        if (request.DisplayAspect <= 0 && !want.DisplayAspects.empty()) {
            // The admitted display shape nearest to the picture's.
            const double shape = picture.DisplayAspect();
            // Log distance treats ratios symmetrically; with a shape of 1.5, 4/3 scores |ln 0.889|
            // ≈ 0.118 and 16/9 scores |ln 1.185| ≈ 0.170, so 4/3 is chosen, and on a tie the
            // earlier listed aspect wins.
            request.DisplayAspect = *std::min_element(
                want.DisplayAspects.begin(), want.DisplayAspects.end(), [&](double a, double b) {
                    return std::abs(std::log(a / shape)) < std::abs(std::log(b / shape));
                });
        }
        request.Rule = FrameSizeRuleOf(c->codec_id, c->pix_fmt);
        request.Aspects = AspectSupportOf(c->codec_id, rt.File->Context->oformat->name);
        const OutputFrame frame = ChooseOutputFrame(picture, request);
        // The note is written only when a width was asked for and the frame rule moved the size
        // away from it.
        if (want.Width > 0 && (frame.Width != want.Width || frame.Height != want.Height)) {
            Logger().LogFmt(&e_, llInfo, "%s takes no %dx%d picture; using %dx%d",
                            encoder != nullptr ? encoder->name : "The encoder", want.Width,
                            want.Height, frame.Width, frame.Height);
        }
        c->width = frame.Width;
        c->height = frame.Height;
        c->sample_aspect_ratio = frame.SampleAspect;
        Logger().LogFmt(&e_, llVerbose,
                        "Output stream #%d.%d: %dx%d picture shown as %.4f in a %dx%d frame of "
                        "sample aspect %d:%d",
                        rt.FileIndex, rt.StreamIndex, picture.ShownWidth(), picture.ShownHeight(),
                        picture.DisplayAspect(), frame.Width, frame.Height, frame.SampleAspect.num,
                        frame.SampleAspect.den);
    }

    // The RealMedia muxer takes no packet above 64 kB; a rate-control buffer of
    // 50 kB keeps every coded picture below that.
    if (std::strcmp(rt.File->Context->oformat->name, "rm") == 0 && c->rc_buffer_size == 0) {
        // 400000 bits is the 50 kB buffer; the peak rate is four times the bit rate but at least
        // 4000000 (a 2000000 bit rate gives 8000000), and the buffer starts three quarters full,
        // at 300000.
        c->rc_buffer_size = 400000;
        c->rc_max_rate = std::max<std::int64_t>(c->bit_rate * 4, 4000000);
        c->rc_initial_buffer_occupancy = c->rc_buffer_size * 3 / 4;
    }

    // Fallback order: asked rate, then r_frame_rate, then avg_frame_rate, then 25/1; a source with
    // r_frame_rate 0/0 and avg_frame_rate 30000/1001 ends at 30000/1001.
    AVRational rate = want.FrameRate;
    if (rate.num <= 0 || rate.den <= 0) rate = ist.Stream->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = ist.Stream->avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = AVRational{25, 1};
    // ForceFps keeps the rate exactly as found; otherwise it moves to the nearest rate the encoder
    // accepts.
    if (!s_.ForceFps) rate = NearestFrameRate(encoder, rate, c->strict_std_compliance);
    c->framerate = rate;
    // The time base is the rate's inverse, one tick per picture: 25/1 gives 1/25.
    c->time_base = AVRational{rate.den, rate.num};
    return picture;
}

void Transcoder::ChooseAudioParameters(OutputStreamRuntime& rt, const InputStreamState& ist) {
    AVCodecContext* c = rt.Codec;
    const AVCodec* encoder = rt.Out->Encoder;
    const TStreamRequest& want = rt.Out->Requested;
    const AVCodecParameters* par = ist.Stream->codecpar;

    // A 6-channel source with 2 channels asked for becomes a 2-channel layout; a source layout of
    // no channels with nothing asked becomes 2 channels.
    ChannelLayout layout(par->ch_layout);
    if (want.Channels > 0 && want.Channels != layout.Channels()) {
        layout = ChannelLayout::WithChannels(want.Channels);
    } else if (layout.Channels() <= 0) {
        layout = ChannelLayout::WithChannels(2);
    }
    const ChannelLayout taken = NearestChannelLayout(encoder, layout);
    if (taken.Channels() != layout.Channels()) {
        Logger().LogFmt(&e_, llInfo, "%s takes no %d channels; using %d (%s)",
                        encoder != nullptr ? encoder->name : "The encoder", layout.Channels(),
                        taken.Channels(), taken.Describe().c_str());
    }
    // The context's old layout is released before the copy, so the copy does not write over a
    // layout that still owns memory.
    ff::av_channel_layout_uninit(&c->ch_layout);
    ff::av_channel_layout_copy(&c->ch_layout, &taken.get());

    // Sample rate order: asked rate, then the source rate, then a rate the encoder is fixed to
    // overrides both, and 44100 if the result is still not positive; ChooseSampleRate can still
    // move it.
    c->sample_rate = want.SampleRate > 0 ? want.SampleRate : par->sample_rate;
    if (const int fixed = encoder != nullptr ? FixedSampleRateOf(encoder->id) : 0; fixed > 0) {
        c->sample_rate = fixed;
    }
    if (c->sample_rate <= 0) c->sample_rate = 44100;
    // The source's sample format is proposed first and ChooseSampleFormat replaces it when the
    // encoder does not take it.
    c->sample_fmt = static_cast<AVSampleFormat>(par->format);
    TCustomFFmpeg::ChooseSampleFormat(c, encoder);
    e_.ChooseSampleRate(c, encoder);
    // Set after every rate choice, so the time base is one tick per final sample: 48000 Hz gives
    // 1/48000.
    c->time_base = AVRational{1, c->sample_rate};
}

}  // namespace zorvex
