// What happens when a batch has ended ("转换完成后："): nothing, powering the
// computer off, or opening the output folder.
#pragma once

#include <QString>

namespace zorvex::app {

class ConversionLog;
class PowerControl;
class Shell;

enum CompletionAction { caNothing = 0, caPowerOff = 1, caOpenFolder = 2 };

class CompletionActionRunner {
public:
    CompletionActionRunner(PowerControl& power, Shell& shell, ConversionLog& log)
        : power_(power), shell_(shell), log_(log) {}

    void Run(int action, const QString& outputFolder);
    void OpenFolder(const QString& folder);

private:
    PowerControl& power_;
    Shell& shell_;
    ConversionLog& log_;
};

}  // namespace zorvex::app
