#pragma once
// Whether a tool may be started: the administrators' group edits the folders
// that tools are taken from, and the programs must never run a file that a
// member could have put or changed there.
#include <QString>

namespace platform {

struct TrustedTool
{
    QString path;    // the file to start: the tool with every symlink resolved
    QString refusal; // empty when it may be started; else why not, for the user
    bool trusted() const { return refusal.isEmpty(); }
};

// A tool is trusted when the file it resolves to (symlinks resolved) and
// every folder above that file belong to root and give no write bit to the
// group or to others, as sudo and ssh ask of their files. A name without a
// slash is looked up in PATH; a relative path is taken from workingDirectory
// (the current folder when empty). A tool that does not exist is not refused
// here: starting it fails with the system's own message.
TrustedTool trustedTool(const QString& program, const QString& workingDirectory = {});

} // namespace platform