/*
 * Carries out the action chosen for a batch's end: powering off, where a refusal only adds a
 * framed line to the log, or opening the output folder through the shell. Any other value does
 * nothing.
 */
#include "app/core/workbench/completion_action.h"

#include <QUrl>

#include "app/core/workbench/conversion_log.h"
#include "app/platform/power.h"
#include "app/platform/shell.h"

namespace zorvex::app {

void CompletionActionRunner::Run(int action, const QString& outputFolder) {
    if (action == caPowerOff) {
        QString error;
        // Refused (no rights, another session): said in the log, never fatal.
        if (!power_.PowerOff(&error)) {
            log_.AppendFramed(QStringLiteral("***无法关闭计算机: ") + error);
        }
    } else if (action == caOpenFolder) {
        OpenFolder(outputFolder);
    }
}

void CompletionActionRunner::OpenFolder(const QString& folder) {
    shell_.OpenUrl(QUrl::fromLocalFile(folder));
}

}  // namespace zorvex::app
