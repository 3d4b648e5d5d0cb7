#pragma once
// The one place where the service calls the backup run.
#include "TaskRunner.h"

#include "backup/BackupRun.h"

#include <memory>

namespace backup {

class BackupTaskRunner : public TaskRunner
{
public:
    // gbak hidden, through a runner of its own (the service); each run is
    // marked in progress in dataFolder.
    explicit BackupTaskRunner(const QString& dataFolder = {});
    // Through tools with options (the window: gbak's output in its window);
    // stopTools ends the tool that runs.
    BackupTaskRunner(tools::ToolRunner& tools, std::function<void()> stopTools, backup::BackupRunOptions options);
    ~BackupTaskRunner() override;
    RunOutcome run(const store::DatabaseProfile& database, const store::BackupProfile& backup,
                   const QDateTime& now, const std::function<void(const QString&)>& log) override;
    RunOutcome runWith(const store::Settings& settings, const QDateTime& now,
                       const std::function<void(const QString&)>& log) override;
    void stop() override;

private:
    class Runner;
    RunOutcome runWithOptions(const store::DatabaseProfile& database, const store::BackupProfile& backup,
                              const QDateTime& now, const std::function<void(const QString&)>& log,
                              backup::BackupRunOptions options);
    std::unique_ptr<Runner> m_runner;
};

} // namespace backup