#pragma once
// The one place where the service calls the backup run.
#include "TaskRunner.h"

#include "backup/ToolRunner.h"

#include <memory>

namespace svc {

class BackupTaskRunner : public TaskRunner
{
public:
    BackupTaskRunner();
    ~BackupTaskRunner() override;
    RunOutcome run(Settings& settings, const std::function<void(const QString&)>& line) override;
    void stop() override;

private:
    class Runner;
    std::unique_ptr<Runner> m_runner;
};

} // namespace svc
