/*
 * Builds the names of a run's files and reads such names back into run name, stamp, sequence and
 * kind. Building goes through kRunFileShapes, and reading uses the same table, after trying the
 * archive temporaries, whose random tails the table cannot hold. parseRunFile strips what
 * surrounds the run name, then the profile NAME, and leaves the rest to parseTail; isRunName ends
 * there too, so both accept the same run names.
 */
#include "RunFiles.h"

#include "platform/Identifier.h"

namespace run {

namespace {

// The tail the backup run gives an archive's temporary file after "<run>.ZIP.":
// six letters or digits, and six more after a dot for libzip's own file.
bool temporaryTail(QStringView s)
{
    auto group = [](QStringView g) {
        if (g.size() != 6)
            return false;
        for (QChar c : g)
            if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                  || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))))
                return false;
        return true;
    };
    if (s.size() == 6)
        return group(s);
    // 13 is 6 + 1 + 6, as in "a1B2c3.d4E5f6"; the size is tested first, so at(6) is in range.
    return s.size() == 13 && s.at(6) == QLatin1Char('.') && group(s.left(6)) && group(s.mid(7));
}

bool digits(QStringView s)
{
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return !s.isEmpty();
}

// The stamp and suffix after NAME: "yyyyMMddhhmm" or "yyyyMMddhhmm_N".
std::optional<RunFile> parseTail(QStringView tail)
{
    if (tail.size() < 12 || !digits(tail.left(12)))
        return std::nullopt;
    const QString stamp = tail.left(12).toString();
    // Twelve digits are not enough: 202502301200 names 30 February and is refused.
    const QDate date = QDate::fromString(stamp.left(8), QStringLiteral("yyyyMMdd"));
    const QTime time = QTime::fromString(stamp.mid(8), QStringLiteral("HHmm"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    RunFile r;
    r.stamp = QDateTime(date, time);
    const QStringView rest = tail.mid(12);
    if (!rest.isEmpty()) {
        // One to three digits without a leading zero, so each number has one spelling: "_02" fails
        // here and "_1" below, as a run without a suffix already has sequence 1.
        if (rest.size() < 2 || rest.size() > 4 || rest.front() != QLatin1Char('_') || !digits(rest.mid(1))
            || rest.at(1) == QLatin1Char('0'))
            return std::nullopt;
        r.sequence = rest.mid(1).toInt();
        if (r.sequence < 2)
            return std::nullopt;
    }
    return r;
}

} // namespace

QString runFileName(RunFileKind kind, const QString& runName)
{
    for (const RunFileShape& s : kRunFileShapes)
        if (s.kind == kind)
            return s.prefix + runName + s.suffix;
    // The temporary kinds have no row in the table and end here with an empty string.
    return {};
}

QString runStamp(const QDateTime& at)
{
    // hh without an AM/PM mark runs from 00 to 23, as parseTail's HH reads it. parseTail takes the
    // stamp as local time, so at must be local.
    return at.toString(QStringLiteral("yyyyMMddhhmm"));
}

bool isRunName(const QString& runName, const QString& profileName)
{
    if (!platform::isValidIdentifier(profileName) || !runName.startsWith(profileName))
        return false;
    return parseTail(QStringView(runName).mid(profileName.size())).has_value();
}

bool isRunResult(RunFileKind kind)
{
    return kind == RunFileKind::Backup || kind == RunFileKind::Archive || kind == RunFileKind::EncryptedArchive;
}

std::optional<RunFile> parseRunFile(const QString& fileName, const QString& profileName)
{
    // A NAME that is not an identifier never reaches a file name (the store refuses it).
    if (!platform::isValidIdentifier(profileName))
        return std::nullopt;
    // The temporary files: "<run>.ZIP.age." or "<run>.ZIP." and a random tail.
    const struct
    {
        RunFileKind kind;
        QString mark;
        bool (*tail)(QStringView);
    } temporaries[] = {
        {RunFileKind::EncryptedTemporary, runFileName(RunFileKind::EncryptedArchive, {}) + QLatin1Char('.'),
         [](QStringView t) { return t.size() == kTemporaryTailLength && temporaryTail(t); }},
        {RunFileKind::ArchiveTemporary, runFileName(RunFileKind::Archive, {}) + QLatin1Char('.'), temporaryTail},
    };
    // With an empty run name the marks are ".ZIP.age." and ".ZIP.". In
    // "LOJA202501312330.ZIP.age.a1B2c3" the first is found at 16 and six characters follow, which
    // gives EncryptedTemporary.
    for (const auto& t : temporaries) {
        const qsizetype at = fileName.indexOf(t.mark);
        if (at <= 0 || !t.tail(QStringView(fileName).mid(at + t.mark.size())))
            continue;
        const QStringView core = QStringView(fileName).left(at);
        // A name that ends in a dot and six letters or digits has none of the table's suffixes, so
        // a wrong profile or stamp ends the search.
        if (!core.startsWith(profileName))
            return std::nullopt;
        auto r = parseTail(core.mid(profileName.size()));
        if (!r)
            return std::nullopt;
        r->runName = core.toString();
        r->kind = t.kind;
        return r;
    }
    for (const RunFileShape& s : kRunFileShapes) {
        const QLatin1StringView prefix = s.prefix, suffix = s.suffix;
        if (fileName.size() < prefix.size() + suffix.size() || !fileName.startsWith(prefix)
            || !fileName.endsWith(suffix))
            continue;
        const QStringView core = QStringView(fileName).mid(prefix.size(), fileName.size() - prefix.size() - suffix.size());
        if (!core.startsWith(profileName))
            continue;
        // For profile LOJA, "LOJA2202501312330.fbk" leaves "2202501312330", whose first eight
        // digits give month 50: the file of profile LOJA2 is refused.
        auto r = parseTail(core.mid(profileName.size()));
        if (!r)
            continue;
        r->runName = core.toString();
        r->kind = s.kind;
        return r;
    }
    return std::nullopt;
}

} // namespace run
