// File names as the file system has them: bytes, most often UTF-8 but not
// always (names from old archives and other systems' disks are in GBK or
// Big5). Qt decodes a name that is not UTF-8 with replacement characters and
// cannot find the file again by the result, and its folder listings leave such
// names out. Names taken from the file system, the command line or a drop go
// through NameFromBytes; names handed to the file system or to the media
// libraries through BytesOfName, which gives back exactly the bytes.
#pragma once

#include <QString>
#include <QUrl>
#include <string>
#include <string_view>

namespace zorvex::app {

// UTF-8 sequences become their characters; every byte that is not part of one
// is kept as the lone surrogate U+DC80 + (byte - 0x80).
QString NameFromBytes(std::string_view bytes);
// The bytes NameFromBytes was given (other text as UTF-8).
std::string BytesOfName(const QString& name);
// The name for people to read: kept bytes as U+FFFD.
QString ShownName(const QString& name);

// The local file a file: URL names, its escapes taken as the name's bytes
// (QUrl::toLocalFile reads them as UTF-8).
QString LocalFileOfUrl(const QUrl& url);

// What is at path on disk (links followed).
enum class PathKind { kMissing, kFile, kFolder, kOther };
PathKind KindOfPath(const QString& path);

}  // namespace zorvex::app
