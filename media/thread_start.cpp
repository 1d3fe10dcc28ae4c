/*
 * Default ThreadStarter: runs the given body on a new std::thread and returns that thread.
 */
#include "media/thread_start.h"

namespace zorvex {

std::thread StartThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

}  // namespace zorvex
