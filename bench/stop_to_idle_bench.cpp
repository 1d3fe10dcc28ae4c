// How long a stop takes to come to rest: the converter from StopTask on a
// running batch until StopTask returns and until its batch end has been
// delivered, and the player from Close(true) on a playing and on a paused file
// until Close returns. The main thread serves the dispatcher, as in the
// program. bench/stop_to_idle.sh makes the input and prints the medians.
//
//   stop_to_idle_bench converter|player FILE RUNS
//     -> one line per figure: name, median and slowest of RUNS, milliseconds
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media/converter.h"
#include "media/loader.h"
#include "media/main_thread.h"
#include "media/player/player.h"

using namespace zorvex;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void Print(const char* name, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    std::printf("%-28s median %8.2f ms   slowest %8.2f ms   (%zu runs)\n", name, ms[ms.size() / 2],
                ms.back(), ms.size());
}

// Two tasks converting at once; stopped once both have reported progress.
int Converter(const std::string& input, int runs) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "stop_to_idle";
    std::filesystem::create_directories(dir);
    std::vector<double> stopReturned, batchEnded;
    for (int run = 0; run < runs; ++run) {
        TDAdadiZUZ c;
        std::atomic<int> progressed{0};  // bit per task
        std::atomic<bool> ended{false};
        c.SetProgressInterval(100);
        c.OnProgress = [&](TCustomDAdadiZUZ*, PProgressInfo info) {
            progressed |= 1 << info->TaskIndex;
        };
        c.OnTerminate = [&](TCustomDAdadiZUZ*, const TTerminateInfo& info) {
            if (info.TaskIndex < 0) ended = true;
        };
        for (int i = 0; i < 2; ++i) {
            if (c.AddTask(input) != i) {
                std::fprintf(stderr, "%s\n", c.LastError().c_str());
                return 1;
            }
            TOutputOptions o;
            InitOutputOptions(o);
            o.VideoCodec = "mpeg4";
            const std::string out = (dir / ("out" + std::to_string(i) + ".avi")).string();
            std::filesystem::remove(out);
            if (!c.SetOutputFile(i, out, &o)) {
                std::fprintf(stderr, "%s\n", c.LastError().c_str());
                return 1;
            }
        }
        c.StartTask(2);
        if (!WaitServingMainThread([&] { return progressed == 3; }, 30s)) {
            std::fprintf(stderr, "the tasks did not start\n");
            return 1;
        }
        const auto start = Clock::now();
        c.StopTask(true);
        stopReturned.push_back(Ms(Clock::now() - start));
        WaitServingMainThread([&] { return ended.load(); }, 30s);
        batchEnded.push_back(Ms(Clock::now() - start));
        c.ClearTasks();
    }
    Print("converter StopTask returns", stopReturned);
    Print("converter batch end", batchEnded);
    return 0;
}

// Close of a file that plays and of one that is paused, without a surface.
int Player(const std::string& input, int runs) {
    std::vector<double> playing, paused;
    for (int run = 0; run < runs; ++run) {
        for (const bool pause : {false, true}) {
            TDIZuvore player;
            if (!player.Open(input, nullptr, false)) {
                std::fprintf(stderr, "%s\n", player.LastError().c_str());
                return 1;
            }
            WaitServingMainThread([] { return false; }, 300ms);  // playing by now
            if (pause) {
                player.Pause();
                WaitServingMainThread([] { return false; }, 200ms);  // its threads at rest
            }
            const auto start = Clock::now();
            player.Close(true);
            (pause ? paused : playing).push_back(Ms(Clock::now() - start));
        }
    }
    Print("player Close while playing", playing);
    Print("player Close while paused", paused);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: stop_to_idle_bench converter|player FILE RUNS\n");
        return 2;
    }
    const bool player = std::strcmp(argv[1], "player") == 0;
    if (!Loader().LoadLibrarySet(player ? PlayerLibrarySet : ConverterLibrarySet)) {
        std::fprintf(stderr, "%s\n", Loader().LastError().c_str());
        return 2;
    }
    QueuedMainThreadDispatcher dispatcher;
    SetMainThreadDispatcher(&dispatcher);
    const int runs = std::max(1, std::atoi(argv[3]));
    const int status = player ? Player(argv[2], runs) : Converter(argv[2], runs);
    SetMainThreadDispatcher(nullptr);
    return status;
}
