/*
 * Counts the cores this process may run on and splits them over a batch: files converted at once,
 * codec threads per task, and encoder thread settings derived from a thread count.
 */
#include "media/cpu_cores.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace zorvex {

int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return count;
    }
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int AutoFilesAtOnce(int files) {
    return std::max(1, std::min(files, UsableCores()));
}

int AutoCodecThreads(int running) {
    // Example: 12 cores and 5 running tasks give 12 / 5 = 2 threads; 1 core and 3 tasks give 0,
    // which the clamp raises to 1.
    return std::clamp(UsableCores() / std::max(1, running), 1, MaxAutoCodecThreads);
}

int AutoEncoderThreads(std::string_view encoder, int cores) {
    cores = std::max(1, cores);
    if (encoder.starts_with("libx264")) return cores * 3 / 2;  // libx264, libx264rgb
    return cores;
}

int X265FrameThreads(int threads) {
    return threads >= 16 ? 4 : threads >= 8 ? 3 : threads >= 4 ? 2 : 1;
}

int Vp9TileColumnsLog2(int threads) {
    int log2 = 0;
    while ((1 << log2) < threads && log2 < 6) ++log2;
    return log2;
}

}  // namespace zorvex
