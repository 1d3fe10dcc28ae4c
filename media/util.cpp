/*
 * Helpers shared by the media code. They turn local paths into names FFmpeg opens as files, and
 * back again. They turn FFmpeg error codes, durations, byte counts and date-times into display
 * text, and convert between Unix seconds and day-count date-times in the local zone. The date-time
 * helpers share one form, local wall-clock days since 1899-12-30, so the output of
 * UnixTimeToDateTime can be passed straight to DateTimeText or DateTimeToUnixTime.
 * PictureConversion keeps a padded BGR24 work buffer and two cached scalers between calls; the
 * buffer grows as needed, and Reset or the destructor frees them.
 */
#include "media/util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "media/ffapi.h"
#include "media/text.h"

namespace zorvex {
namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 in days since 1899-12-30
// These are the characters that may make up a URL scheme; a path whose leading run of them ends at
// a colon would be read by FFmpeg as a protocol name.
constexpr const char* kSchemeChars =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";

}  // namespace

// Example: "pipe:1" has the run "pipe" (4 characters) followed by ':', so it becomes
// "file:pipe:1". "/a:b" starts with '/', its run is empty and it stays as is. "abc" is all run
// with no colon after it, so it stays too.
std::string ToFFmpegFileName(const std::string& path) {
    const size_t scheme = std::strspn(path.c_str(), kSchemeChars);
    if (scheme > 0 && scheme < path.size() && path[scheme] == ':') return "file:" + path;
    return path;
}

std::string FromFFmpegFileName(const std::string& name) {
    // rfind at position 0 only tests for the prefix. The 5 characters of "file:" are dropped,
    // undoing ToFFmpegFileName; a name without the prefix is returned as is.
    if (name.rfind("file:", 0) == 0) return name.substr(5);
    return name;
}

void SetLocalProtocolWhitelist(AVDictionary** options) {
    // Adds the entry to the caller's dictionary; av_dict_set allocates the dictionary when
    // *options is null.
    ff::av_dict_set(options, "protocol_whitelist", LocalProtocolWhitelist, 0);
}

std::string DamagedFileText(const std::string& fileName) {
    return "The file is damaged or incomplete: " + fileName;
}

std::string InputErrorText(const std::string& fileName, int code) {
    // Only these three codes get the damaged-file wording; every other code, AVERROR_INVALIDDATA
    // included, goes to FFmpegErrorText.
    if (code == AVERROR_PATCHWELCOME || code == AVERROR(EIO) || code == AVERROR_EOF) {
        return DamagedFileText(fileName);
    }
    return FFmpegErrorText(fileName, code);
}

std::string FFmpegErrorText(const std::string& fileName, int code) {
    std::string text;
    // Known codes map to fixed English texts. AVERROR(e) is the negated errno here, so errno cases
    // and FFmpeg's tag codes share one switch.
    switch (code) {
        case AVERROR(ENOENT):
            text = "No such file or directory";
            break;
        case AVERROR(EIO):
            text = "I/O error";
            break;
        case AVERROR(ENOMEM):
            text = "Not enough memory";
            break;
        case AVERROR(EINVAL):
        case AVERROR_INVALIDDATA:
            text = "Invalid data found when processing input";
            break;
        case AVERROR_EOF:
            text = "End of file";
            break;
        case AVERROR(EDOM):
            text = "Number syntax expected in filename";
            break;
        case AVERROR(EILSEQ):
        case AVERROR_DEMUXER_NOT_FOUND:
        case AVERROR_MUXER_NOT_FOUND:
            text = "Unknown format";
            break;
        case AVERROR_PROTOCOL_NOT_FOUND:
            text = "Unsupported network protocol";
            break;
        case AVERROR_PATCHWELCOME:
            text = "Not yet implemented in FFmpeg";
            break;
        default:
            // Other system errors (permission, disk full, ...) keep the system's
            // own words so that the cause is clear.
            if (code < 0 && code > -4096) {
                // A code from -4095 to -1 is taken as a negated errno, so -13 gives strerror(13).
                // FFmpeg's tag codes are far more negative and fall to the branch below, as do
                // positive codes.
                text = std::strerror(-code);
            } else {
                // FFmpeg's own codes (experimental, encoder not found, ...) in
                // its own words.
                char words[AV_ERROR_MAX_STRING_SIZE] = "";
                // ff::av_strerror is checked for null before the call. When it is null, or returns
                // nonzero for a code it does not know, the number itself is shown.
                if (ff::av_strerror != nullptr && ff::av_strerror(code, words, sizeof words) == 0) {
                    text = words;
                } else {
                    text = text::Fmt("Error number %d occurred", code);
                }
            }
    }
    return fileName + ": " + text;
}

std::string DurationText(std::int64_t t) {
    // NoPtsValue is INT64_MIN and is checked first, so it never reaches the divisions.
    if (t == NoPtsValue) return "N/A";
    // The input is in microseconds. Example: 3723456789 gives hours 1, minutes 62 % 60 = 2,
    // seconds 3723 % 60 = 3 and millis 456789 * 1000 / 1000000 = 456, shown as "01:02:03.456".
    const long long hours = t / 3600000000LL;
    const long long minutes = (t / 60000000LL) % 60;
    const long long seconds = (t / 1000000LL) % 60;
    const long long millis = (t % 1000000LL) * 1000 / 1000000;
    return text::Fmt("%.2lld:%.2lld:%.2lld.%.3lld", hours, minutes, seconds, millis);
}

std::string SizeText(std::int64_t n) {
    // The limits are inclusive: 1024 prints "1024 Byte", 1025 prints "1.00 KB" and 1572864 prints
    // "1.50 MB".
    if (n <= 1024) return text::Fmt("%lld Byte", static_cast<long long>(n));
    if (n <= 1048576) return text::Fmt("%.2f KB", static_cast<double>(n) / 1024.0);
    if (n <= 1073741824) return text::Fmt("%.2f MB", static_cast<double>(n) / 1048576.0);
    return text::Fmt("%.2f GB", static_cast<double>(n) / 1073741824.0);
}

double UnixTimeToDateTime(std::int64_t seconds) {
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm local{};
    // tm_gmtoff is the zone's offset east of UTC for that very moment, daylight saving included.
    // For example, seconds 0 in a UTC+8 zone give 25569 + 28800 / 86400 = 25569.333.
    localtime_r(&t, &local);
    return kUnixEpochDays + static_cast<double>(seconds + local.tm_gmtoff) / 86400.0;
}

std::int64_t DateTimeToUnixTime(double dateTime) {
    const auto localSeconds =
        static_cast<std::time_t>(std::llround((dateTime - kUnixEpochDays) * 86400.0));
    std::tm broken{};
    gmtime_r(&localSeconds, &broken);  // the wall-clock fields of the local time
    // gmtime_r only split the value into fields, applying no zone. mktime then reads the fields as
    // local time, and tm_isdst -1 lets it work out itself whether daylight saving applies.
    broken.tm_isdst = -1;
    return static_cast<std::int64_t>(std::mktime(&broken));
}

std::string DateTimeText(const std::string& pattern, double dateTime) {
    // Rounds to whole milliseconds before splitting, so every part below is an integer.
    const long long totalMs = std::llround((dateTime - kUnixEpochDays) * 86400000.0);
    // This is floor division, so a time before 1970 still gets millis from 0 to 999: totalMs -1
    // gives wholeSeconds -1 and millis 999.
    const long long wholeSeconds = totalMs >= 0 ? totalMs / 1000 : (totalMs - 999) / 1000;
    const auto whole = static_cast<std::time_t>(wholeSeconds);
    const int millis = static_cast<int>(totalMs - wholeSeconds * 1000);
    std::tm f{};
    // gmtime_r is used instead of localtime_r because the value is already local wall-clock time
    // and must not be shifted again.
    gmtime_r(&whole, &f);
    std::string out;
    // Scans left to right, trying the tokens in a fixed order. "yyyy" is tried before "yy" so a
    // four-letter year is not taken as two short ones. "mm" is the month, while minutes are "nn".
    for (size_t i = 0; i < pattern.size();) {
        auto take = [&](const char* token) {
            size_t n = std::strlen(token);
            // compare with a count past the end compares only what is left, so a token cut off at
            // the end of the pattern does not match; i moves only on a match.
            if (pattern.compare(i, n, token) != 0) return false;
            i += n;
            return true;
        };
        // Example: "yyyy-mm-dd hh:nn:ss.zzz" with 25569.5 gives "1970-01-01 12:00:00.000". Any
        // character outside a token, such as a lone 'y', is copied as it stands.
        if (take("yyyy"))
            out += text::Fmt("%04d", f.tm_year + 1900);
        else if (take("zzz"))
            out += text::Fmt("%03d", millis);
        else if (take("yy"))
            out += text::Fmt("%02d", (f.tm_year + 1900) % 100);
        else if (take("mm"))
            out += text::Fmt("%02d", f.tm_mon + 1);
        else if (take("dd"))
            out += text::Fmt("%02d", f.tm_mday);
        else if (take("hh"))
            out += text::Fmt("%02d", f.tm_hour);
        else if (take("nn"))
            out += text::Fmt("%02d", f.tm_min);
        else if (take("ss"))
            out += text::Fmt("%02d", f.tm_sec);
        else
            out += pattern[i++];
    }
    return out;
}

std::int64_t FileSizeOf(const std::string& path) {
    struct stat st {};
    // stat follows symbolic links. Anything but a regular file, such as a folder or a device,
    // gives -1, while an empty file gives 0.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::string ProgramFolder() {
    std::string exe(4096, '\0');
    // readlink adds no terminating zero and returns the length. One byte is held back and the
    // string is cut to n, so no stray zeros remain.
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
    if (n <= 0) return ".";
    exe.resize(static_cast<size_t>(n));
    const auto slash = exe.rfind('/');
    if (slash == std::string::npos) return ".";
    // A program directly under the root, such as "/prog", gives "/" instead of an empty folder
    // name.
    return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string UserCacheFolder() {
    namespace fs = std::filesystem;
    // An empty or relative value fails the '/' test and falls through to the next choice.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache != nullptr && *cache == '/') {
        return (fs::path(cache) / "zorvex").string();
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') {
        return (fs::path(home) / ".cache" / "zorvex").string();
    }
    std::error_code ec;
    // The error_code overload does not throw; on failure "/tmp" is used. The uid keeps the users
    // of one machine apart, as in /tmp/zorvex-1000/zorvex.
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) temp = "/tmp";
    return (temp / text::Fmt("zorvex-%u", static_cast<unsigned>(::getuid())) / "zorvex").string();
}

PictureConversion::~PictureConversion() {
    // Frees the work buffer and both scalers, which are held as raw pointers.
    Reset();
}

bool PictureConversion::PrepareBuffer(int width, int height) {
    // Takes the image size with rows aligned to 32 bytes, plus 64 bytes of slack. Example: width
    // 100 gives rows of 300 bytes padded to 320, so height 2 needs 640 + 64 = 704 bytes. A
    // negative error code or a zero size leaves at most 64 and is refused.
    const int size = ff::av_image_get_buffer_size(AV_PIX_FMT_BGR24, width, height, 32) + 64;
    if (size <= 64) return false;
    if (bufferSize_ < size) {  // grows, never shrinks
        ff::av_freep(&buffer_);
        buffer_ = static_cast<std::uint8_t*>(ff::av_malloc(static_cast<size_t>(size)));
        // On a failed allocation the size drops to 0, so the next call tries to allocate again.
        bufferSize_ = buffer_ != nullptr ? size : 0;
        if (buffer_ == nullptr) return false;
    }
    // Points bufferData_ and bufferLinesize_ into the buffer with the same 32-byte alignment used
    // to compute the size.
    return ff::av_image_fill_arrays(bufferData_, bufferLinesize_, buffer_, AV_PIX_FMT_BGR24, width,
                                    height, 32) >= 0;
}

void PictureConversion::Reset() {
    bitmap_ = TBitmap();
    if (buffer_ != nullptr) ff::av_freep(&buffer_);
    bufferSize_ = 0;
    if (toBitmap_ != nullptr) ff::sws_freeContext(toBitmap_);
    if (fromBitmap_ != nullptr) ff::sws_freeContext(fromBitmap_);
    // These are nulled so that sws_getCachedContext later builds new scalers instead of being
    // handed freed ones; av_freep already nulled buffer_.
    toBitmap_ = nullptr;
    fromBitmap_ = nullptr;
}

bool PictureConversion::PictureToBitmap(const std::uint8_t* const data[4], const int linesize[4],
                                        AVPixelFormat format, int height, int width) {
    // swscale does not check its formats itself: an unknown one would crash it.
    if (width <= 0 || height <= 0 || data[0] == nullptr || format <= AV_PIX_FMT_NONE ||
        ff::sws_isSupportedInput(format) == 0) {
        return false;
    }
    // Note the parameter order: height comes before width. The bitmap is resized only when the
    // size differs, so frames of one size reuse it.
    if (bitmap_.Width != width || bitmap_.Height != height) bitmap_.SetSize(width, height);
    // A BGR24 source needs no scaler. Each row's width*3 bytes are copied straight, skipping any
    // row padding included in linesize[0].
    if (format == AV_PIX_FMT_BGR24) {
        for (int y = 0; y < height; ++y) {
            std::memcpy(bitmap_.ScanLine(y), data[0] + static_cast<ptrdiff_t>(linesize[0]) * y,
                        static_cast<size_t>(width) * 3);
        }
        return true;
    }
    // sws_getCachedContext returns toBitmap_ itself when the sizes and formats match; otherwise it
    // frees it and makes a new one. A run of alike frames therefore builds the scaler once. Only
    // the pixel format changes here, since width and height stay the same.
    toBitmap_ = ff::sws_getCachedContext(toBitmap_, width, height, format, width, height,
                                         AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (toBitmap_ == nullptr || !PrepareBuffer(width, height)) return false;
    // The scaler writes whole SIMD blocks, so it gets a padded buffer of its own.
    ff::sws_scale(toBitmap_, data, linesize, 0, height, bufferData_, bufferLinesize_);
    // Rows are copied one by one because the buffer's stride, bufferLinesize_[0], is padded to 32
    // bytes.
    for (int y = 0; y < height; ++y) {
        std::memcpy(bitmap_.ScanLine(y),
                    bufferData_[0] + static_cast<ptrdiff_t>(bufferLinesize_[0]) * y,
                    static_cast<size_t>(width) * 3);
    }
    return true;
}

bool PictureConversion::BitmapToPicture(std::uint8_t* const data[4], const int linesize[4],
                                        AVPixelFormat format, int height, int width) {
    // No resizing happens here: the bitmap must already have exactly the picture's size, or
    // nothing is written.
    if (bitmap_.Width != width || bitmap_.Height != height) return false;
    if (data[0] == nullptr || format <= AV_PIX_FMT_NONE || ff::sws_isSupportedOutput(format) == 0) {
        return false;
    }
    fromBitmap_ = ff::sws_getCachedContext(fromBitmap_, width, height, AV_PIX_FMT_BGR24, width,
                                           height, format, SWS_BICUBIC, nullptr, nullptr, nullptr);
    if (fromBitmap_ == nullptr || !PrepareBuffer(width, height)) return false;
    // The bitmap is first staged into the padded buffer, which the scaler then converts into the
    // caller's planes.
    for (int y = 0; y < height; ++y) {
        std::memcpy(bufferData_[0] + static_cast<ptrdiff_t>(bufferLinesize_[0]) * y,
                    bitmap_.ScanLine(y), static_cast<size_t>(width) * 3);
    }
    ff::sws_scale(fromBitmap_, bufferData_, bufferLinesize_, 0, height, data, linesize);
    return true;
}

}  // namespace zorvex
