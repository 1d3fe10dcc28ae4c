// The saved queue in memory.
#pragma once

#include <QString>
#include <optional>
#include <utility>

#include "app/core/workbench/saved_queue.h"

namespace zorvex::app {

// Holds at most one saved queue in memory and counts the saves. Save always succeeds, Remove
// empties it, and SetAside moves the queue into setAside.
class MemoryQueueStore : public QueueStore {
public:
    std::optional<SavedQueue> Leftover() override { return saved; }
    bool Save(const SavedQueue& queue) override {
        saved = queue;
        ++saves;
        return true;
    }
    void Remove() override { saved.reset(); }
    QString SetAside() override {
        if (!saved) return {};
        // saved is left empty; the name returned is fixed, or empty when nothing was saved.
        setAside = std::exchange(saved, std::nullopt);
        return QStringLiteral("queue-aside.json");
    }

    std::optional<SavedQueue> saved, setAside;
    int saves = 0;
};

}  // namespace zorvex::app
