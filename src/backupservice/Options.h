#pragma once
// The options of zvkdvorbackup, what the command line gives, and their help.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace svc {

struct Options
{
    bool help = false;
    QString helpTopic; // the option before --help
    bool list = false;
    std::optional<QDateTime> from;
    std::optional<QString> run;
    bool status = false;
    bool json = false;
    QString metricsFolder;
    std::optional<QString> restore, database, to; // --restore FILE --database NAME --to PATH
    std::optional<QString> identity;             // --identity FILE (an encrypted --restore)
    std::optional<QString> verify; // the profile NAME, empty for every profile
    QString dataFolder;
    int retryPauseSeconds = 600;
};

// Reads the arguments; the message for the user when they are wrong.
QString parse(const QStringList& args, Options& o);

// The whole help, or the help of the option topic alone ("--run --help").
QString helpText(const QString& topic);

} // namespace svc
