/*
 * Loads the converter's media libraries on demand and reports a failed load.
 */
#include "app/core/workbench/converter_calls.h"

#include "app/core/workbench/workbench_ui.h"

namespace zorvex::app {

bool ConverterCalls::LibrariesReady(const QString& folder, WorkbenchUi& ui) {
    if (converter_.LibrariesLoaded()) return true;
    if (converter_.LoadLibraries(folder.toStdString())) return true;
    // The converter's own error is logged and shown below the warning's first line.
    const QString error = QString::fromStdString(converter_.LastError());
    log_.AppendFramed(error);
    ui.Warn(QStringLiteral("无法装入 FFmpeg 库，不能添加文件：\n") + error, QStringLiteral("提示"));
    return false;
}

}  // namespace zorvex::app
