#pragma once
// The one place where the service calls the backup run.
#include "TaskRunner.h"

#include <memory>

namespace svc {

class BackupTaskRunner : public TaskRunner
{
public:
    BackupTaskRunner();
    ~BackupTaskRunner() override;
    RunOutcome run(const datamodule::DatabaseProfile& database, const datamodule::BackupProfile& backup,
                   const QDateTime& now, const std::function<void(const QString&)>& log) override;
    void stop() override;

private:
    class Runner;
    std::unique_ptr<Runner> m_runner;
};

} // namespace svc
