#pragma once
// The options of zvkdvorbackup, what the command line gives, and their help.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <span>

namespace zvkdvorbackup {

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

// What an option takes after it.
enum class Takes { Nothing, Value, OptionalValue };

// One option of the program: the one place it is declared. parse, --help and
// the manual page's OPTIONS are made from these.
struct OptionDeclaration
{
    const char* name;     // "--run"
    const char* shortName; // "-h", or null
    const char* argument; // its value as --help names it ("ID"); empty when it takes none
    Takes takes;
    // Sets the option from its value (none when missing); the message for the user when that does not do.
    QString (*take)(Options& o, const std::optional<QString>& value);
    const char* help;   // its lines of --help (%1: the default data folder)
    const char* manual; // its entry of the manual's OPTIONS (roff, after .TP); null when another's entry names it
};

std::span<const OptionDeclaration> optionTable();

// The manual's OPTIONS entries, as the manual page holds them.
QString manualOptions();

// Reads the arguments; the message for the user when they are wrong.
QString parse(const QStringList& args, Options& o);

// The whole help, or the help of the option topic alone ("--run --help").
QString helpText(const QString& topic);

} // namespace zvkdvorbackup