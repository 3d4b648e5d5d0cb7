#pragma once
// The command line of zvkdvorbackup: the service in the foreground, --list and --run.
namespace zvkdvorbackup {

// The whole program; returns its exit code (0 success, 1 a run failed,
// 2 bad command line, unknown task or unreadable settings).
int runProgram(int argc, char** argv);

} // namespace zvkdvorbackup