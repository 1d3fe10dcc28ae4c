// zorvex-cli convert --format ID [options] FILE...: converts files to one of the
// catalogue's formats along the path the windows take: the format's defaults in
// the settings logic, the chosen captions, the confirmation, the format
// settings, the option records, the converter component.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/core/formats/duration_reader.h"
#include "app/core/formats/format_settings.h"
#include "app/core/formats/settings_controller.h"
#include "app/core/workbench/converter_port.h"
#include "app/core/workbench/task_builder.h"
#include "media/converter.h"
#include "media/log.h"
#include "media/output_paths.h"
#include "media/util.h"
#include "tools/cli/arguments.h"
#include "tools/cli/batch_runner.h"
#include "tools/cli/command.h"
#include "tools/cli/format_options.h"

namespace zorvex::cli {
namespace {

using app::ChoiceKind;

// The synopsis is shared by Usage() on stderr and by the registrar at the end. Parse does not read
// it: choice options such as --video-encoder are matched against the names in ChoiceOptions().
constexpr const char* kUsage =
    "--format ID [--out DIR] [--jobs auto|N] [--cut HH:MM:SS-HH:MM:SS] [--overwrite] [--strict]\n"
    "        [--video-encoder C] [--video-bitrate C] [--frame-size C] [--frame-rate C]\n"
    "        [--audio-encoder C] [--audio-bitrate C] [--sample-rate C] [--channels C]\n"
    "        [--scaling C] [--volume C] [--filter hflip|vflip|negate]... [--quality N]\n"
    "        FILE...";

// Parse fills the request, then ApplyChoices and RunConvert read it. haveFormat records that
// --format was seen, because formatId's default of 0 cannot show that by itself.
struct Request {
    int formatId = 0;
    bool haveFormat = false;
    std::string outDir;
    int jobs = 0;  // auto
    bool cut = false;
    // ParseCut fills these boxes at index half*3+i. For example, "00:01:05-00:02:00" gives
    // {"00","01","05","00","02","00"}: the start's hours, minutes and seconds, then the end's.
    std::array<std::string, app::kTimeBoxCount> cutBoxes;
    bool overwrite = false;
    bool strict = false;
    // There is one caption per kind. A repeated option keeps its last value, because assigning to
    // the map replaces the earlier one.
    std::map<ChoiceKind, std::string> choices;
    // A set, so giving the same --filter twice adds it only once.
    std::set<app::PictureFilter> filters;
    int quality = -1;  // x264 CRF scale; -1: the video bit-rate choice decides
    std::vector<std::string> files;
};

// The problem line is printed only when it is non-empty. The function returns kExitUsage so that
// callers can return its result directly.
int Usage(const std::string& problem) {
    if (!problem.empty()) std::fprintf(stderr, "zorvex-cli convert: %s\n", problem.c_str());
    std::fprintf(stderr, "usage: zorvex-cli convert %s\n", kUsage);
    return kExitUsage;
}

// "HH:MM:SS-HH:MM:SS" into the six time boxes; any number of digits per part,
// as the window's boxes take them.
bool ParseCut(const std::string& text, std::array<std::string, app::kTimeBoxCount>& boxes) {
    // Only the first '-' splits the text into its start and end halves.
    const auto dash = text.find('-');
    if (dash == std::string::npos) return false;
    const std::string halves[2] = {text.substr(0, dash), text.substr(dash + 1)};
    for (int half = 0; half < 2; ++half) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        // Each colon ends a part, and the last substr with npos takes the rest. "1:2:3" gives "1",
        // "2", "3", while "1:2" gives two parts and is rejected below.
        for (;;) {
            const auto colon = halves[half].find(':', start);
            parts.push_back(halves[half].substr(start, colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
        if (parts.size() != 3) return false;
        for (int i = 0; i < 3; ++i) {
            if (!AllDigits(parts[i])) return false;
            // Boxes are written as they are checked, so a bad end half can leave the start boxes
            // filled. The caller sets cut only when this returns true.
            boxes[half * 3 + i] = parts[i];
        }
    }
    return true;
}

// Parses the arguments; returns an exit code, or -1 to go on.
int Parse(const std::vector<std::string>& args, Request& r) {
    // Maps each choice option's name to its kind, so the last else-if can accept any catalogue
    // list without a branch of its own.
    std::map<std::string, ChoiceKind> choiceNames;
    for (const ChoiceOption& option : ChoiceOptions()) choiceNames[option.name] = option.kind;
    // Only these two names take no value. Any other option must have one, or the reader reports
    // MissingValue.
    ArgumentReader reader(args, {"--overwrite", "--strict"});
    ArgumentReader::Item item;
    while (reader.Next(item)) {
        if (item.kind == ArgumentReader::Item::Positional) {
            r.files.push_back(item.value);
            continue;
        }
        if (item.kind == ArgumentReader::Item::Flag) {
            (item.name == "--strict" ? r.strict : r.overwrite) = true;
            continue;
        }
        if (item.kind == ArgumentReader::Item::MissingValue)
            return Usage(item.name + " needs a value");
        const std::string& arg = item.name;
        const std::string& value = item.value;
        if (arg == "--format") {
            if (!ParseFormatId(value, r.formatId)) return Usage("--format needs a format id");
            r.haveFormat = true;
        } else if (arg == "--out") {
            r.outDir = value;
        } else if (arg == "--jobs") {
            if (!ParseJobs(value, 9999, r.jobs))
                return Usage("--jobs needs auto or a number from 1");
        } else if (arg == "--cut") {
            if (!ParseCut(value, r.cutBoxes)) return Usage("--cut needs HH:MM:SS-HH:MM:SS");
            r.cut = true;
        } else if (arg == "--quality") {
            // The short-circuit order lets stoi see only one or two digits, so it cannot fail.
            // "07" becomes 7, while "100" fails on length and "52" fails the kMaxVideoQuality
            // test.
            if (!AllDigits(value) || value.empty() || value.size() > 2 ||
                std::stoi(value) > app::kMaxVideoQuality) {
                return Usage("--quality needs a number from 0 (best) to 51");
            }
            r.quality = std::stoi(value);
        } else if (arg == "--filter") {
            if (value == "hflip") {
                r.filters.insert(app::PictureFilter::HorizontalFlip);
            } else if (value == "vflip") {
                r.filters.insert(app::PictureFilter::VerticalFlip);
            } else if (value == "negate") {
                r.filters.insert(app::PictureFilter::Negative);
            } else {
                return Usage("--filter takes hflip, vflip or negate");
            }
        } else if (auto it = choiceNames.find(arg); it != choiceNames.end()) {
            r.choices[it->second] = value;
        } else {
            return Usage("unknown option " + arg);
        }
    }
    // These checks run after every argument has been read, so the order of options on the command
    // line does not matter.
    if (!r.haveFormat) return Usage("--format is required");
    if (!app::FindFormat(r.formatId)) {
        return Usage("no format " + std::to_string(r.formatId) + " (see zorvex-cli formats)");
    }
    if (r.files.empty()) return Usage("no FILE given");
    // A cut is offered only for a single file, which matches OfferCutRange(alone) in RunConvert.
    if (r.cut && r.files.size() != 1) return Usage("--cut applies to a single FILE");
    // RunConvert treats any value of 0 or more as an exit code and stops.
    return -1;
}

// Returns an empty string for a kind with no option. It is used only to name options in error
// messages.
std::string OptionName(ChoiceKind kind) {
    for (const ChoiceOption& option : ChoiceOptions()) {
        if (option.kind == kind) return option.name;
    }
    return {};
}

// The choices of the request in the settings logic: the video encoder first,
// since picking one may replace another list. Returns an exit code or -1.
int ApplyChoices(const Request& r, app::FormatSettingsController& settings) {
    std::vector<ChoiceKind> order = {ChoiceKind::VideoEncoder};
    for (const ChoiceOption& option : ChoiceOptions()) {
        if (option.kind != ChoiceKind::VideoEncoder) order.push_back(option.kind);
    }
    // Kinds the request did not give are skipped. The first rejected choice returns at once, so
    // the choices after it are never applied.
    for (ChoiceKind kind : order) {
        auto it = r.choices.find(kind);
        if (it == r.choices.end()) continue;
        if (!settings.Enabled(kind)) {
            std::fprintf(stderr,
                         "zorvex-cli convert: format %d has no video settings; %s is not offered\n",
                         r.formatId, OptionName(kind).c_str());
            return kExitUsage;
        }
        // SelectCaption returns false when the caption is not in the list. The message then lists
        // the offered captions, each quoted and joined with ", ", for example "a", "b".
        if (!settings.SelectCaption(kind, it->second)) {
            std::string offered;
            for (std::string_view item : settings.Items(kind)) {
                offered += offered.empty() ? "" : ", ";
                offered += "\"" + std::string(item) + "\"";
            }
            std::fprintf(stderr,
                         "zorvex-cli convert: format %d offers no %s \"%s\"; it offers: %s\n",
                         r.formatId, OptionName(kind).c_str(), it->second.c_str(), offered.c_str());
            return kExitUsage;
        }
    }
    // Filters and quality are both checked before any filter box is set, so a rejected request
    // ends before SetFilterChecked runs.
    if (!r.filters.empty() && !settings.FiltersEnabled()) {
        std::fprintf(stderr,
                     "zorvex-cli convert: format %d has no video; --filter is not offered\n",
                     r.formatId);
        return kExitUsage;
    }
    // Whether --quality is offered is judged by whether the video bit-rate list is enabled.
    if (r.quality >= 0 && !settings.Enabled(ChoiceKind::VideoBitRate)) {
        std::fprintf(stderr,
                     "zorvex-cli convert: format %d has no video; --quality is not offered\n",
                     r.formatId);
        return kExitUsage;
    }
    for (app::PictureFilter filter : r.filters) settings.SetFilterChecked(filter, true);
    // The cut box is checked first, then each time box is filled in TimeBox order, using the same
    // indices ParseCut wrote.
    if (r.cut) {
        settings.SetCutChecked(true);
        for (int box = 0; box < app::kTimeBoxCount; ++box) {
            settings.SetTimeBoxText(static_cast<app::TimeBox>(box), r.cutBoxes[box]);
        }
    }
    return -1;
}

// On error the path comes back unchanged. Otherwise it is made absolute and normalised only
// lexically: from /home/u, "a/../b.mp4" becomes "/home/u/b.mp4", and no links are followed.
std::string Absolute(const std::string& path) {
    std::error_code error;
    const auto absolute = std::filesystem::absolute(std::filesystem::path(path), error);
    return error ? path : absolute.lexically_normal().string();
}

int RunConvert(const std::vector<std::string>& args) {
    Request r;
    // Arguments are parsed before the libraries load, so usage errors are reported without loading
    // them.
    if (int code = Parse(args, r); code >= 0) return code;
    if (!LoadConverterLibraries()) return kExitFailed;

    // From here on Ctrl+C stops the batch instead of ending the process.
    InterruptGuard interrupts;

    // Warnings and worse are printed to stderr. The callback is cleared before the function's
    // final returns.
    Logger().SetLogLevel(llWarning);
    Logger().SetOnLog([](TFFLogger*, std::uint32_t, TLogLevel, const std::string& text) {
        std::fprintf(stderr, "%s\n", text.c_str());
    });

    const std::string outDir = Absolute(r.outDir.empty() ? "." : r.outDir);
    {
        std::error_code error;
        // The creation error is ignored, because is_directory alone decides: a folder that already
        // exists passes, and a path that is a file fails.
        std::filesystem::create_directories(outDir, error);
        if (!std::filesystem::is_directory(outDir)) {
            std::fprintf(stderr, "zorvex-cli convert: cannot create %s\n", outDir.c_str());
            return kExitFailed;
        }
    }
    // Sources are made absolute before any output is reserved or task is built, so every
    // comparison sees paths in the same form.
    for (std::string& file : r.files) file = Absolute(file);
    const bool alone = r.files.size() == 1;

    // The settings window's part: defaults, choices, confirmation.
    std::unique_ptr<app::DurationReader> durations;
    // Only a cut needs the real duration, which the converter reader finds by opening the file.
    // Otherwise a fixed -1 is used and nothing is opened.
    if (r.cut) {
        durations = std::make_unique<app::ConverterDurationReader>();
    } else {
        durations = std::make_unique<app::KnownDurationReader>(-1);  // no cut, no need to open
    }
    app::FormatSettingsController settings(*durations, nullptr);
    std::string message;
    // Only the last message's text is kept, and it is printed if Confirm rejects the settings.
    settings.OnMessage = [&](const std::string&, const std::string& text) { message = text; };
    app::TFormatSettings fmt;
    app::ResetFormatSettings(fmt);
    settings.OfferCutRange(alone);
    // The settings window sees only the first file. With --cut that is the only file.
    fmt.FmtSourceFile = r.files.front();
    settings.Show(r.formatId, fmt, outDir);
    if (int code = ApplyChoices(r, settings); code >= 0) return code;
    if (settings.Confirm() != app::ConfirmResult::Confirmed) {
        std::fprintf(stderr, "zorvex-cli convert: %s\n", message.c_str());
        return kExitUsage;
    }
    durations.reset();
    // This is checked after Confirm because the format settings have been filled by then. A
    // non-empty FmtTarget is treated as a disc format.
    if (r.quality >= 0 && !fmt.FmtTarget.empty()) {
        std::fprintf(stderr,
                     "zorvex-cli convert: format %d is a disc format with a fixed bit rate; "
                     "--quality is not offered\n",
                     r.formatId);
        return kExitUsage;
    }
    if (r.quality >= 0) {
        // A constant quality replaces whichever video bit rate was chosen.
        fmt.FmtVideoQuality = r.quality;
        fmt.FmtVideoBitRate = -1000;
    }

    // The main window's part: one task per file.
    app::ComponentConverter converter;
    std::vector<BatchTask> tasks;
    OutputReservation outputs;  // never a source, never another output of the run
    // Every source is registered before any output name is reserved, so an output cannot take the
    // name of a file converted later in the list.
    for (const std::string& file : r.files) outputs.AddSource(file);
    bool anyFailed = false;
    // All files share one recipe. Its lambdas capture fmt, outputs and r by reference, and these
    // all live until the loop ends.
    app::TaskRecipe recipe;
    recipe.alone = alone;
    recipe.confirmedOutput = fmt.FmtOutputFile;
    recipe.outputFolder = outDir;
    recipe.applyInput = [&](TInputOptions& input) { app::ApplyFormatSettings(fmt, alone, input); };
    recipe.applyOutput = [&](TOutputOptions& output) {
        app::ApplyFormatSettings(fmt, alone, output);
    };
    recipe.outputName = [&](const std::string& proposed) {
        // Reserve is given the --overwrite flag along with the proposed name.
        return outputs.Reserve(proposed, r.overwrite);
    };
    for (const std::string& file : r.files) {
        // A file that fails while a stop signal is pending prints "stopped" and does not set
        // anyFailed.
        auto fail = [&](const std::string& why) {
            // An open that a stop signal cut short (a pipe with no writer yet)
            // is stopped, not failed.
            if (InterruptGuard::Interrupted()) {
                std::printf("stopped %s\n", LineText(file).c_str());
            } else {
                std::printf("failed %s: %s\n", LineText(file).c_str(), LineText(why).c_str());
                anyFailed = true;
            }
            std::fflush(stdout);
        };
        std::error_code missing;
        // The error_code form keeps a path that cannot be checked from throwing.
        if (!std::filesystem::exists(file, missing)) {
            fail("No such file or directory");
            continue;
        }
        const app::BuiltTask built = app::BuildTask(converter, file, recipe);
        if (built.failure != app::TaskFailure::None) {
            fail(built.error);
            continue;
        }
        // This runs only with --strict. A non-empty reason removes the built task, so it is never
        // run.
        if (const std::string why =
                r.strict ? StrictFailure(converter.Component(), built.index) : "";
            !why.empty()) {
            converter.RemoveTask(built.index);
            fail(why);
            continue;
        }
        tasks.push_back({file, built.output.FileName});
    }
    // When nothing was queued, the result is the interrupt exit code if a stop came, and
    // kExitFailed otherwise.
    if (tasks.empty()) {
        Logger().SetOnLog(nullptr);
        return InterruptGuard::Interrupted() ? InterruptGuard::ExitCode() : kExitFailed;
    }
    BatchRun run;
    run.jobs = r.jobs;
    const int code = RunBatch(converter.Component(), tasks, run);
    Logger().SetOnLog(nullptr);
    // A batch that ran cleanly still returns kExitFailed if any file was skipped; any other batch
    // code is returned as it is.
    return code == kExitOk && anyFailed ? kExitFailed : code;
}

// Registers the command at static initialisation with its name, the synopsis and a one-line help
// text.
const CommandRegistrar kConvert({"convert", kUsage,
                                 "convert FILEs to catalogue format ID with its settings; "
                                 "choice options pick other captions of the format's lists; "
                                 "--quality sets a constant quality on x264's CRF scale",
                                 &RunConvert});

}  // namespace
}  // namespace zorvex::cli
