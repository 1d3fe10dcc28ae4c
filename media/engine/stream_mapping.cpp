// Stream mapping: the run's working records, the input stream that feeds each
// output stream, and the mapping report.
#include <algorithm>
#include <cstring>
#include <string>

#include "media/engine/transcoder.h"
#include "media/log.h"
#include "media/text.h"

namespace zorvex {

using text::Fmt;

// The working records of the run: a state per input stream, each distinct
// output file once (join mode lists the same file for every input), and a state
// per stream of every output entry. Bad stream maps fail here, before anything
// is opened.
void Transcoder::BuildTables() {
    for (int f = 0; f < e_.InputFileCount(); ++f) {
        TInputFile& input = e_.InputFiles[static_cast<size_t>(f)];
        // "copyts" acts the same whether it came before or after the input.
        if (s_.CopyTs) input.TsOffset = input.CopyTsOffset;
        AVFormatContext* ic = input.Context.get();
        InputFileState file;
        file.FirstStream = static_cast<int>(ist_.size());
        file.StreamCount = static_cast<int>(ic->nb_streams);
        files_.push_back(file);
        for (unsigned i = 0; i < ic->nb_streams; ++i) {
            InputStreamState ist;
            ist.FileIndex = f;
            ist.StreamIndex = static_cast<int>(i);
            ist.Stream = ic->streams[i];
            if (s_.RateEmu) ist.RateStart = ff::av_gettime_relative();
            ist_.push_back(std::move(ist));
        }
    }

    int total = 0;
    for (int i = 0; i < e_.OutputFileCount(); ++i) {
        TOutputFile& output = *e_.OutputFiles[static_cast<size_t>(i)];
        if (output.Streams.empty()) {
            ff::av_dump_format(output.Context.get(), i, output.Context->url, 1);
            throw FFmpegException(Fmt("Output file #%d does not contain any stream", i));
        }
        total += static_cast<int>(output.Streams.size());
        if (std::find(outputs_.begin(), outputs_.end(), &output) == outputs_.end()) {
            outputs_.push_back(&output);
        }
    }
    groupSize_ = static_cast<int>(e_.OutputFiles[0]->Streams.size());

    if (!s_.StreamMaps.empty()) {
        if (static_cast<int>(s_.StreamMaps.size()) != total) {
            throw FFmpegException("Number of stream maps must match number of output streams");
        }
        auto exists = [&](int file, int stream) {
            return file >= 0 && file < static_cast<int>(files_.size()) && stream >= 0 &&
                   stream < files_[static_cast<size_t>(file)].StreamCount;
        };
        for (const TStreamMap& m : s_.StreamMaps) {
            if (!exists(m.FileIndex, m.StreamIndex)) {
                throw FFmpegException(
                    Fmt("Could not find input stream #%d.%d", m.FileIndex, m.StreamIndex));
            }
            if (!exists(m.SyncFileIndex, m.SyncStreamIndex)) {
                throw FFmpegException(
                    Fmt("Could not find sync stream #%d.%d", m.SyncFileIndex, m.SyncStreamIndex));
            }
        }
    }

    // One runtime record per stream of every distinct output file; one state per
    // stream of every output entry.
    ost_.reserve(static_cast<size_t>(total));
    for (int i = 0; i < e_.OutputFileCount(); ++i) {
        TOutputFile& output = *e_.OutputFiles[static_cast<size_t>(i)];
        for (int j = 0; j < static_cast<int>(output.Streams.size()); ++j) {
            OutputStreamRuntime* run = nullptr;
            for (const auto& r : runtimes_) {
                if (r->File == &output && r->StreamIndex == j) run = r.get();
            }
            if (run == nullptr) {
                auto r = std::make_unique<OutputStreamRuntime>();
                TOutputStream& out = output.Streams[static_cast<size_t>(j)];
                r->File = &output;
                r->Out = &out;
                r->Stream = out.Stream;
                r->Codec = out.Codec.get();
                r->Type = out.Stream->codecpar->codec_type;
                r->FileIndex = i;
                r->StreamIndex = j;
                r->TableIndex = static_cast<int>(ost_.size());
                run = r.get();
                runtimes_.push_back(std::move(r));
            }
            OutputStreamState os;
            os.FileIndex = i;
            os.StreamIndex = j;
            os.Run = run;
            ost_.push_back(os);
        }
    }
}

// Each output stream takes its source from the stream maps when they are
// given; otherwise an input stream of its type that no other output stream took
// yet, the one the file's analysis rates best first.
void Transcoder::MapStreams() {
    // The stream each file's analysis found best, per media type: the choice
    // among several streams of one type (the analysis frame counts themselves
    // are no longer public).
    auto bestOf = [&](int file, AVMediaType type) {
        return ff::av_find_best_stream(e_.InputFiles[static_cast<size_t>(file)].Context.get(), type,
                                       -1, -1, nullptr, 0);
    };
    for (size_t k = 0; k < ost_.size(); ++k) {
        OutputStreamState& os = ost_[k];
        const AVMediaType type = os.Run->Type;
        if (!s_.StreamMaps.empty()) {
            const TStreamMap& m = s_.StreamMaps[k];
            os.SourceIndex = files_[static_cast<size_t>(m.FileIndex)].FirstStream + m.StreamIndex;
            os.SyncIndex =
                files_[static_cast<size_t>(m.SyncFileIndex)].FirstStream + m.SyncStreamIndex;
            const InputStreamState& ist = ist_[static_cast<size_t>(os.SourceIndex)];
            if (ist.Stream->codecpar->codec_type != type) {
                const TOutputFile& output = *e_.OutputFiles[static_cast<size_t>(os.FileIndex)];
                ff::av_dump_format(output.Context.get(), os.FileIndex, output.Context->url, 1);
                throw FFmpegException(
                    Fmt("Codec type mismatch for mapping #%d.%d (%s) -> #%d.%d (%s)", m.FileIndex,
                        m.StreamIndex, TypeName(ist.Stream->codecpar->codec_type), os.FileIndex,
                        os.StreamIndex, TypeName(type)));
            }
        } else {
            int chosen = -1;
            int bestScore = -1;
            for (size_t i = 0; i < ist_.size(); ++i) {
                const InputStreamState& ist = ist_[i];
                if (!ist.Discard || ist.Stream->discard == AVDISCARD_ALL ||
                    ist.Stream->codecpar->codec_type != type) {
                    continue;
                }
                if (s_.ProgramId != 0) {
                    const AVProgram* program = ff::av_find_program_from_stream(
                        e_.InputFiles[static_cast<size_t>(ist.FileIndex)].Context.get(), nullptr,
                        ist.StreamIndex);
                    bool inProgram = false;
                    for (; program != nullptr && !inProgram;
                         program = ff::av_find_program_from_stream(
                             e_.InputFiles[static_cast<size_t>(ist.FileIndex)].Context.get(),
                             const_cast<AVProgram*>(program), ist.StreamIndex)) {
                        inProgram = program->id == s_.ProgramId;
                    }
                    if (!inProgram) continue;
                }
                if (e_.JoinMode && ist.FileIndex != os.FileIndex) continue;
                const int score = bestOf(ist.FileIndex, type) == ist.StreamIndex ? 1 : 0;
                if (score > bestScore) {
                    bestScore = score;
                    chosen = static_cast<int>(i);
                }
            }
            if (chosen < 0 && s_.ProgramId == 0 && !e_.JoinMode) {
                for (size_t i = 0; i < ist_.size(); ++i) {
                    if (ist_[i].Stream->codecpar->codec_type == type &&
                        ist_[i].Stream->discard != AVDISCARD_ALL) {
                        chosen = static_cast<int>(i);
                    }
                }
            }
            if (chosen < 0) {
                const TOutputFile& output = *e_.OutputFiles[static_cast<size_t>(os.FileIndex)];
                ff::av_dump_format(output.Context.get(), os.FileIndex, output.Context->url, 1);
                throw FFmpegException(
                    Fmt("Could not find input stream matching output stream #%d.%d (%s)",
                        os.FileIndex, os.StreamIndex, TypeName(type)));
            }
            os.SourceIndex = chosen;
            os.SyncIndex = chosen;
        }
        InputStreamState& source = ist_[static_cast<size_t>(os.SourceIndex)];
        source.Discard = false;
        os.Active = !e_.JoinMode || os.FileIndex == 0;
    }
    // Only now, when the table no longer grows, are pointers into it taken.
    for (OutputStreamState& os : ost_) {
        ist_[static_cast<size_t>(os.SourceIndex)].Outputs.push_back(&os);
    }
}

// Which input stream feeds which output stream; also written before a setup
// failure, to show what had been mapped.
void Transcoder::WriteMappingReport() {
    const int entries = e_.JoinMode ? 1 : e_.OutputFileCount();
    for (int i = 0; i < entries; ++i) {
        AVFormatContext* oc = e_.OutputFiles[static_cast<size_t>(i)]->Context.get();
        ff::av_dump_format(oc, i, oc->url, 1);
    }
    if (s_.Verbose < 0) return;
    Logger().Log(&e_, llVerbose, "Stream mapping:");
    for (const OutputStreamState& os : ost_) {
        if (os.SourceIndex < 0) continue;
        const InputStreamState& source = ist_[static_cast<size_t>(os.SourceIndex)];
        Logger().Log(&e_, llVerbose,
                     Fmt("  Stream #%d.%d -> #%d.%d (%s)", source.FileIndex, source.StreamIndex,
                         e_.JoinMode ? 0 : os.FileIndex, os.StreamIndex, TypeName(os.Run->Type)));
        if (os.SyncIndex != os.SourceIndex && os.SyncIndex >= 0) {
            const InputStreamState& sync = ist_[static_cast<size_t>(os.SyncIndex)];
            Logger().Log(&e_, llVerbose,
                         Fmt(" [sync #%d.%d (%s)]", sync.FileIndex, sync.StreamIndex,
                             TypeName(sync.Stream->codecpar->codec_type)));
        }
    }
}

void Transcoder::FailAfterReport(const std::string& message) {
    WriteMappingReport();
    Logger().Log(&e_, llError, message);
    throw FFmpegException(message);
}

}  // namespace zorvex
