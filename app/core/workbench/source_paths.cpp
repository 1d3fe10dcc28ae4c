/*
 * Turns command-line arguments and dropped paths into a list of source files with no duplicates.
 * AbsoluteSourcePaths resolves each argument, local file: URLs included, against a working folder.
 * CollectSourceFiles then expands each folder through a recursive, sorted listing of supported
 * files, takes files as given, and reports any other path as missing.
 */
#include "app/core/workbench/source_paths.h"

#include <QCollator>
#include <QDir>
#include <QLocale>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <filesystem>

#include "app/core/native_names.h"
#include "app/core/workbench/startup.h"

namespace zorvex::app {

namespace {
// Listed from the file system's own bytes, so that names that are not UTF-8
// are found too.
QStringList MediaFilesIn(const QString& folder) {
    namespace fs = std::filesystem;
    QStringList found;
    std::error_code error;
    // Errors go into error rather than throwing; a folder that cannot be opened leaves error set,
    // and the loop lists nothing.
    fs::recursive_directory_iterator it(BytesOfName(folder),
                                        fs::directory_options::skip_permission_denied, error);
    // increment(error) ends the walk at the first error; subfolders that cannot be read are
    // skipped through the option.
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string& bytes = it->path().native();
        // Names starting with a dot are skipped, and for a hidden folder recursion is switched off
        // so nothing inside it is listed.
        const bool hidden = it->path().filename().native().starts_with('.');
        if (hidden) {
            if (it->is_directory(error)) it.disable_recursion_pending();
            continue;
        }
        // Folders and entries whose type cannot be read are skipped.
        if (!it->is_regular_file(error)) continue;
        const QString path = NameFromBytes(bytes);
        if (IsSupportedSourceName(path)) found << path;
    }
    // The C locale has no numeric collation: the program's own language then.
    const QLocale system = QLocale::system();
    QCollator collator(system.language() == QLocale::C ? QLocale(QLocale::Chinese, QLocale::China)
                                                       : system);
    collator.setNumericMode(true);  // "clip 2" before "clip 10"
    // Whole paths are compared, so files group by folder, and names within a folder follow
    // numeric-aware order.
    std::sort(found.begin(), found.end(),
              [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return found;
}
}  // namespace

SourceFiles CollectSourceFiles(const QStringList& paths) {
    SourceFiles result;
    QSet<QString> seen;
    const auto take = [&](const QString& file) {
        // Duplicates are found after cleanPath, so "a/./b.mp4" and "a/b.mp4" count once, and the
        // first keeps its place.
        const QString clean = QDir::cleanPath(file);
        if (!seen.contains(clean)) {
            seen.insert(clean);
            result.files << clean;
        }
    };
    for (const QString& path : paths) {
        switch (KindOfPath(path)) {
            case PathKind::kFolder:
                for (const QString& file : MediaFilesIn(path)) take(file);
                break;
            case PathKind::kFile:
                take(path);
                break;
            default:
                result.missing << path;
        }
    }
    return result;
}

QStringList AbsoluteSourcePaths(const QStringList& arguments, const QString& workingFolder) {
    QStringList paths;
    const QDir base(workingFolder);
    for (const QString& argument : arguments) {
        // Empty arguments are dropped.
        if (argument.isEmpty()) continue;
        QString path = argument;
        // Only local file: URLs become paths; any other argument is resolved as a path text.
        if (argument.startsWith(QLatin1String("file:"))) {
            const QUrl url(argument);
            if (url.isLocalFile()) path = LocalFileOfUrl(url);
        }
        // Relative paths are joined to the working folder, absolute ones are kept, and "." and
        // ".." segments are folded.
        paths << QDir::cleanPath(base.absoluteFilePath(path));
    }
    return paths;
}

}  // namespace zorvex::app
