/*
 * Converts file names between raw bytes and QString so that any byte sequence comes back
 * unchanged. NameFromBytes decodes each well-formed UTF-8 sequence to its character and turns
 * every other byte into a lone low surrogate, and BytesOfName reverses this. ShownName and
 * LocalFileOfUrl build on the same mapping, and KindOfPath stats the bytes a name stands for.
 */
#include "app/core/native_names.h"

#include <sys/stat.h>

namespace zorvex::app {

namespace {

// Only bytes 0x80 to 0xFF are ever kept, since a byte below 0x80 is always a sequence of its own;
// for example, byte 0xB7 becomes U+DCB7.
constexpr char16_t kKeptByteBase = 0xDC00;  // + the byte (0x80 .. 0xFF)

// The length of the well-formed UTF-8 sequence at bytes[at] and its code
// point; 0 when the bytes there are not one (overlong forms, surrogates and
// values past U+10FFFF included).
int SequenceAt(std::string_view bytes, size_t at, char32_t& code) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    int length;
    char32_t minimum;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the bytes keeps its lead byte alone; decoding then resumes
    // at the next byte.
    if (at + static_cast<size_t>(length) > bytes.size()) return 0;
    for (int i = 1; i < length; ++i) {
        const unsigned char next = byte(at + static_cast<size_t>(i));
        if ((next & 0xC0) != 0x80) return 0;
        // For example, C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, which is at least the minimum of
        // 0x80.
        code = (code << 6) | (next & 0x3F);
    }
    // Rejecting surrogates means a UTF-8-encoded U+DCB2 (ED B2 B2) keeps its three bytes
    // separately, so it can never be confused with a kept byte.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// Callers pass only non-surrogate values up to U+10FFFF.
void AppendUtf8(std::string& out, char32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Covers only the range NameFromBytes produces; U+DC00 to U+DC7F count as ordinary lone
// surrogates.
bool IsKeptByte(char16_t unit) {
    return unit >= kKeptByteBase + 0x80 && unit <= kKeptByteBase + 0xFF;
}

}  // namespace

QString NameFromBytes(std::string_view bytes) {
    QString name;
    name.reserve(static_cast<qsizetype>(bytes.size()));
    for (size_t at = 0; at < bytes.size();) {
        char32_t code = 0;
        const int length = SequenceAt(bytes, at, code);
        if (length == 0) {
            name +=
                QChar(static_cast<char16_t>(kKeptByteBase + static_cast<unsigned char>(bytes[at])));
            ++at;
        } else {
            // A code point of U+10000 or above becomes a surrogate pair.
            name += QString::fromUcs4(&code, 1);
            at += static_cast<size_t>(length);
        }
    }
    return name;
}

std::string BytesOfName(const QString& name) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(name.size()));
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < name.size() &&
            QChar::isLowSurrogate(name[i + 1].unicode())) {
            AppendUtf8(bytes, QChar::surrogateToUcs4(unit, name[i + 1].unicode()));
            ++i;
        } else if (IsKeptByte(unit)) {
            bytes += static_cast<char>(unit - kKeptByteBase);
        } else if (QChar::isSurrogate(unit)) {
            // Any other lone surrogate is written as EF BF BD, so such a name does not come back
            // unchanged.
            AppendUtf8(bytes, 0xFFFD);
        } else {
            AppendUtf8(bytes, unit);
        }
    }
    return bytes;
}

QString ShownName(const QString& name) {
    QString shown = name;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t unit = shown[i].unicode();
        if (QChar::isHighSurrogate(unit) && i + 1 < shown.size() &&
            QChar::isLowSurrogate(shown[i + 1].unicode())) {
            ++i;
        } else if (QChar::isSurrogate(unit)) {
            shown[i] = QChar(QChar::ReplacementCharacter);
        }
    }
    return shown;
}

QString LocalFileOfUrl(const QUrl& url) {
    // FullyEncoded keeps every escape, so the path is plain ASCII and percent-decoding yields the
    // raw name bytes.
    const QByteArray escaped = url.path(QUrl::FullyEncoded).toLatin1();
    return NameFromBytes(QByteArray::fromPercentEncoding(escaped).toStdString());
}

PathKind KindOfPath(const QString& path) {
    struct stat st {};
    // An empty path counts as missing without calling stat.
    if (path.isEmpty() || ::stat(BytesOfName(path).c_str(), &st) != 0) return PathKind::kMissing;
    if (S_ISREG(st.st_mode)) return PathKind::kFile;
    if (S_ISDIR(st.st_mode)) return PathKind::kFolder;
    // Devices, pipes and sockets end up here.
    return PathKind::kOther;
}

}  // namespace zorvex::app
