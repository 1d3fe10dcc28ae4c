// A source length the test sets, with a record of the files asked for.
#pragma once

#include <cstdint>
#include <string>

#include "app/core/formats/duration_reader.h"

namespace zorvex::app {

class FakeDurationReader : public DurationReader {
public:
    explicit FakeDurationReader(std::int64_t microseconds = -1) : duration(microseconds) {}
    std::int64_t ReadDuration(const std::string& file) override {
        lastFile = file;
        ++reads;
        return duration;
    }
    std::int64_t duration;
    std::string lastFile;
    int reads = 0;
};

}  // namespace zorvex::app
