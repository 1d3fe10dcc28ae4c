/*
 * Reports a conversion batch to the launcher and the desktop from the queue's jobs. ShowProgress
 * averages the fractions of the jobs that have a task. Ended hides the progress and arms the
 * notice, which NotifyWhenComplete sends once no job with a task is Pending.
 */
#include "app/core/workbench/batch_report.h"

#include <QString>

#include "app/core/workbench/queue_model.h"
#include "app/core/workbench/workbench_ui.h"
#include "app/platform/desktop_notifier.h"
#include "app/platform/launcher_entry.h"

namespace zorvex::app {

void BatchReport::Begin() {
    stopped_ = false;
    noticePending_ = false;
    // Since -1 matches no real value, the first ShowProgress after Begin always sends.
    shownPercent_ = shownRemaining_ = -1;
}

void BatchReport::ShowProgress(const QueueModel& queue) {
    if (!launcher_) return;
    double sum = 0;
    int tasks = 0;
    int remaining = 0;
    for (const ConversionJob& job : queue.Jobs()) {
        if (job.task < 0) continue;
        sum += job.fraction;
        ++tasks;
        if (job.outcome == JobOutcome::Pending) ++remaining;
    }
    if (tasks == 0) return;
    const double fraction = sum / tasks;
    // The fraction is truncated, not rounded: three tasks at 0.5, 1 and 0 give 50, and a mean of
    // 0.996 gives 99.
    const int percent = static_cast<int>(fraction * 100);
    if (percent == shownPercent_ && remaining == shownRemaining_) return;
    shownPercent_ = percent;
    shownRemaining_ = remaining;
    launcher_->ShowProgress(fraction, remaining);
}

void BatchReport::HideProgress() {
    if (launcher_) launcher_->HideProgress();
}

void BatchReport::Ended(const QueueModel& queue) {
    HideProgress();
    noticePending_ = true;
    NotifyWhenComplete(queue);
}

void BatchReport::NotifyWhenComplete(const QueueModel& queue) {
    if (!noticePending_) return;
    int done = 0, failed = 0, stopped = 0;
    for (const ConversionJob& job : queue.Jobs()) {
        // Returning here leaves the notice armed, so the next task report tries again.
        if (job.task >= 0 && job.outcome == JobOutcome::Pending) return;
        done += job.outcome == JobOutcome::Done;
        failed += job.outcome == JobOutcome::Failed;
        stopped += job.outcome == JobOutcome::Stopped;
    }
    noticePending_ = false;
    // The notice is dropped, not deferred, when the window is active.
    if (!notifier_ || ui_.IsActive()) return;
    QString body = QStringLiteral("%1 个文件转换成功，%2 个文件失败").arg(done).arg(failed);
    if (stopped > 0) body += QStringLiteral("，%1 个文件被停止").arg(stopped);
    notifier_->Notify(stopped_ ? QStringLiteral("转换已停止") : QStringLiteral("转换完毕"), body);
}

}  // namespace zorvex::app
