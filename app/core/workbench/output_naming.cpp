/*
 * Places output names in the output folder, reserves them for a batch, and checks, creating it if
 * needed, that the output folder can be written.
 */
#include "app/core/workbench/output_naming.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/core/workbench/workbench_ui.h"

namespace zorvex::app {

std::string MovedIntoFolder(const std::string& outputFolder, const std::string& name) {
    std::string folder = outputFolder;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // "/out/" with "/src/a.mp4" gives "/out/a.mp4"; a name without '/' is kept whole, as rfind's
    // npos plus one is 0.
    return (folder == "/" ? folder : folder + "/") + name.substr(name.rfind('/') + 1);
}

std::string BatchStartOutputName(const std::string& outputFolder, const std::string& base,
                                 int policy, OutputReservation& outputs) {
    return outputs.Reserve(MovedIntoFolder(outputFolder, base), policy == npOverwrite);
}

bool UsableOutputFolder(const QString& folder, WorkbenchUi& ui) {
    const QByteArray path = QFile::encodeName(folder);
    std::error_code made;
    // Failures land in made rather than throwing.
    if (!folder.isEmpty()) std::filesystem::create_directories(path.constData(), made);
    struct stat st {};
    QString reason;
    if (folder.isEmpty()) {
        reason = QStringLiteral("没有设置输出文件存放目录。");
    } else if (::stat(path.constData(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        reason = QStringLiteral("同名的文件已经存在，它不是文件夹。");
    } else if (made || !S_ISDIR(st.st_mode)) {
        const int error = made ? made.value() : errno;
        reason =
            QStringLiteral("无法创建该文件夹：") + QString::fromLocal8Bit(std::strerror(error));
    } else if (::access(path.constData(), W_OK | X_OK) != 0) {
        reason = errno == EROFS ? QStringLiteral("该文件夹在只读的文件系统上。")
                                : QStringLiteral("没有在该文件夹中写入文件的权限。");
    } else {
        return true;
    }
    ui.Warn(QStringLiteral("输出文件存放目录不能使用：%1\n%2").arg(folder, reason),
            QStringLiteral("提示"));
    return false;
}

}  // namespace zorvex::app
