// The batch: builds a converter task for every queued job, starts, pauses,
// resumes and stops them, and moves each job through the converter's
// progress and termination events.
#pragma once

#include <QString>
#include <atomic>
#include <functional>
#include <memory>

#include "media/converter_options.h"

namespace zorvex::app {

class BatchReport;
class ConversionLog;
class ConverterCalls;
class QueueModel;
class QueueRecovery;
class WorkbenchUi;

enum class BatchPhase {
    Idle,  // no batch, or its end has been handled
    Running,
    Paused,
    Stopping,  // stop requested: nothing may start or pause it until its end arrives
};

// How the next batch runs: the controller's fields at its start.
struct BatchSettings {
    QString outputFolder;
    int namingPolicy = 0;
    int cpuPriority = 3;
    // The files converted at once for a batch of that many tasks.
    std::function<int(int tasks)> filesAtOnce;
};

class BatchRun {
public:
    struct Services {
        ConverterCalls& calls;
        QueueModel& queue;
        ConversionLog& log;
        BatchReport& report;
        QueueRecovery& recovery;
        WorkbenchUi& ui;
    };
    struct Hooks {
        std::function<int()> selectedRow;
        // Every change of phase, as it happens (the commands follow it).
        std::function<void(BatchPhase from, BatchPhase to)> phaseChanged;
        // The batch end has been handled (rows marked, tasks cleared).
        std::function<void()> ended;
    };
    // Takes the converter's progress and termination events from here on.
    BatchRun(Services services, Hooks hooks);
    // Events that arrive later are ignored.
    ~BatchRun();

    BatchPhase Phase() const { return phase_; }

    // Builds the tasks and starts them; false (having said why) when there
    // is nothing to convert or the user chose not to go on.
    bool Start(const BatchSettings& settings);
    void Pause();
    void Resume();
    // Stops every task; their ends and the batch end follow.
    void Stop();
    // The window closes: later events are dropped.
    void Detach();

    // Converter events, on the main thread.
    void HandleProgress(const TProgressInfo& info);
    void HandleTerminate(const TTerminateInfo& info);

private:
    // A termination, once no converter call is under way.
    void Terminated(const TTerminateInfo& info);
    bool BuildTasks(const BatchSettings& settings);
    void HandleTaskEnd(const TTerminateInfo& info);
    void HandleBatchEnd();
    void SetPhase(BatchPhase phase);
    void ShowProgress();

    Services s_;
    Hooks hooks_;
    BatchPhase phase_ = BatchPhase::Idle;

    // Shared with the converter's handlers, which may outlive a batch and run
    // on other threads: attached is cleared by Detach and the destructor; the
    // generation tells a late event of an earlier batch from a current one.
    struct Link {
        std::atomic<bool> attached{true};
        std::atomic<int> generation{0};
    };
    std::shared_ptr<Link> link_ = std::make_shared<Link>();
};

}  // namespace zorvex::app
