// What the desktop hears of a batch: its progress on the launcher entry while
// it runs, and a notification when it has ended while the user was elsewhere.
#pragma once

namespace zorvex::app {

class DesktopNotifier;
class LauncherEntry;
class QueueModel;
class WorkbenchUi;

class BatchReport {
public:
    // None of notifier, launcher: not shown.
    BatchReport(WorkbenchUi& ui, DesktopNotifier* notifier, LauncherEntry* launcher)
        : ui_(ui), notifier_(notifier), launcher_(launcher) {}

    // A batch is built: nothing shown or stopped yet.
    void Begin();
    void SetStopped() { stopped_ = true; }
    bool Stopped() const { return stopped_; }

    // The running batch's progress: the mean of its tasks' and how many have
    // not reported their end. Docks redraw on every signal: only whole
    // percents and new counts are sent.
    void ShowProgress(const QueueModel& queue);
    void HideProgress();
    // The batch end has arrived: the notification follows once every task has
    // reported too.
    void Ended(const QueueModel& queue);
    // A task reported its end (possibly after the batch end).
    void NotifyWhenComplete(const QueueModel& queue);

private:
    WorkbenchUi& ui_;
    DesktopNotifier* notifier_;
    LauncherEntry* launcher_;
    bool stopped_ = false;
    bool noticePending_ = false;
    int shownPercent_ = -1;
    int shownRemaining_ = -1;
};

}  // namespace zorvex::app
