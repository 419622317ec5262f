#include "ChildProcesses.h"

namespace tw {

ProcessResult ChildProcesses::run(const ProcessConfig& config, double timeoutSeconds)
{
    auto launched = launch(config);
    if (auto* error = std::get_if<QString>(&launched)) {
        ProcessResult r;
        r.started = false;
        r.startError = *error;
        return r;
    }
    return std::get<std::unique_ptr<ChildProcess>>(launched)->waitForExit(timeoutSeconds);
}

}  // namespace tw
