// Reads a source file's length for the settings window's cut range.
#pragma once

#include <cstdint>
#include <string>

#include "media/converter.h"

namespace zorvex::app {

class DurationReader {
public:
    virtual ~DurationReader() = default;
    // The length in microseconds; -1 when the file cannot be opened or has no
    // known length.
    virtual std::int64_t ReadDuration(const std::string& file) = 0;
};

// The settings window's own converter component: the source is added as a task,
// its first input's length is read, and the tasks are cleared again.
class ConverterDurationReader : public DurationReader {
public:
    std::int64_t ReadDuration(const std::string& file) override;
    TDAdadiZUZ& Converter() { return converter_; }

private:
    TDAdadiZUZ converter_;
};

// Answers with a length the caller already knows (-1: none) without opening
// the file: zorvex-cli when no cut range needs the source's length.
class KnownDurationReader : public DurationReader {
public:
    explicit KnownDurationReader(std::int64_t microseconds) : duration_(microseconds) {}
    std::int64_t ReadDuration(const std::string&) override { return duration_; }

private:
    std::int64_t duration_;
};

}  // namespace zorvex::app
