// Output headers: metadata and chapters copied from the inputs, and the
// outputs opened and their headers written.
#include <algorithm>
#include <climits>
#include <cstdint>

#include "media/engine/transcoder.h"
#include "media/log.h"
#include "media/output_check.h"
#include "media/text.h"
#include "media/util.h"

namespace zorvex {

using text::Fmt;

// Metadata maps add an input's tags to an output without replacing the tags it
// already has; a map naming a missing file fails the task.
void Transcoder::CopyMetadata() {
    for (const TMetaDataMap& m : s_.MetaDataMaps) {
        if (m.OutputFile < 0 || m.OutputFile >= e_.OutputFileCount()) {
            FailAfterReport(Fmt("Invalid output file index %d map_meta_data(%d,%d)", m.OutputFile,
                                m.OutputFile, m.InputFile));
        }
        if (m.InputFile < 0 || m.InputFile >= e_.InputFileCount()) {
            FailAfterReport(Fmt("Invalid input file index %d map_meta_data(%d,%d)", m.InputFile,
                                m.OutputFile, m.InputFile));
        }
        AVFormatContext* oc = e_.OutputFiles[static_cast<size_t>(m.OutputFile)]->Context.get();
        const AVFormatContext* ic = e_.InputFiles[static_cast<size_t>(m.InputFile)].Context.get();
        ff::av_dict_copy(&oc->metadata, ic->metadata, AV_DICT_DONT_OVERWRITE);
    }
}

// Chapters, cut to the part of the input that is converted (in join mode the
// first input's only).
void Transcoder::CopyChapters() {
    const int inputs = e_.JoinMode ? std::min(1, e_.InputFileCount()) : e_.InputFileCount();
    for (int f = 0; f < inputs; ++f) {
        const TInputFile& input = e_.InputFiles[static_cast<size_t>(f)];
        const AVFormatContext* ic = input.Context.get();
        if (ic->nb_chapters == 0) continue;
        for (TOutputFile* output : outputs_) {
            AVFormatContext* oc = output->Context.get();
            for (unsigned k = 0; k < ic->nb_chapters; ++k) {
                const AVChapter* in = ic->chapters[k];
                const AVRational micro{1, 1000000};
                const std::int64_t offset =
                    ff::av_rescale_q(s_.StartTime - input.TsOffset, micro, in->time_base);
                const std::int64_t limit =
                    s_.RecordingTime == UnlimitedTime
                        ? INT64_MAX
                        : ff::av_rescale_q(s_.RecordingTime, micro, in->time_base);
                if (in->end < offset) continue;
                if (limit != INT64_MAX && in->start > limit + offset) break;
                auto* chapter = static_cast<AVChapter*>(ff::av_mallocz(sizeof(AVChapter)));
                if (chapter == nullptr) throw FFmpegException("av_mallocz fail");
                chapter->id = in->id;
                chapter->time_base = in->time_base;
                chapter->start = std::max<std::int64_t>(0, in->start - offset);
                chapter->end = std::min(limit, in->end - offset);
                ff::av_dict_copy(&chapter->metadata, in->metadata, 0);
                auto* list = static_cast<AVChapter**>(
                    ff::av_realloc(oc->chapters, sizeof(AVChapter*) * (oc->nb_chapters + 1)));
                if (list == nullptr) {
                    ff::av_dict_free(&chapter->metadata);
                    ff::av_free(chapter);
                    throw FFmpegException("av_realloc fail");
                }
                oc->chapters = list;
                oc->chapters[oc->nb_chapters++] = chapter;
            }
        }
    }
}

// The outputs are opened only once every stream is set up, so a task that
// fails earlier creates no file.
bool Transcoder::WriteHeaders() {
    for (size_t i = 0; i < outputs_.size(); ++i) {
        TOutputFile& output = *outputs_[i];
        if (!OpenOutputByteStream(e_, output)) return false;
        // A pair the container writes only as experimental (FLAC in MP4) is
        // what the settings window let through: write it so.
        AVFormatContext* oc = output.Context.get();
        if (oc->strict_std_compliance > FF_COMPLIANCE_EXPERIMENTAL && HeaderNeedsExperimental(oc)) {
            oc->strict_std_compliance = FF_COMPLIANCE_EXPERIMENTAL;
        }
        FFmpegErrorCapture reason;
        const int ret = ff::avformat_write_header(oc, nullptr);
        if (ret < 0) {
            Logger().Log(&e_, llError, FFmpegErrorText(output.FileName, ret));
            FailAfterReport(
                reason.Append(Fmt("Could not write header for output file #%d "
                                  "(incorrect codec parameters ?)",
                                  static_cast<int>(i))));
        }
    }
    headersWritten_ = true;
    return true;
}

}  // namespace zorvex
