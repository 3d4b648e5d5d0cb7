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
    const QDate date = QDate::fromString(stamp.left(8), QStringLiteral("yyyyMMdd"));
    const QTime time = QTime::fromString(stamp.mid(8), QStringLiteral("HHmm"));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    RunFile r;
    r.stamp = QDateTime(date, time);
    const QStringView rest = tail.mid(12);
    if (!rest.isEmpty()) {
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
    return {};
}

QString runStamp(const QDateTime& at)
{
    return at.toString(QStringLiteral("yyyyMMddhhmm"));
}

bool isRunName(const QString& runName, const QString& profileName)
{
    if (!zvk::isValidIdentifier(profileName) || !runName.startsWith(profileName))
        return false;
    return parseTail(QStringView(runName).mid(profileName.size())).has_value();
}

std::optional<RunFile> parseRunFile(const QString& fileName, const QString& profileName)
{
    // A NAME that is not an identifier never reaches a file name (the store refuses it).
    if (!zvk::isValidIdentifier(profileName))
        return std::nullopt;
    // An archive's temporary file: "<run>.ZIP." and its tail.
    const QString temporaryMark = runFileName(RunFileKind::Archive, {}) + QLatin1Char('.');
    if (const qsizetype at = fileName.indexOf(temporaryMark);
        at > 0 && temporaryTail(QStringView(fileName).mid(at + temporaryMark.size()))) {
        const QStringView core = QStringView(fileName).left(at);
        if (core.startsWith(profileName)) {
            if (auto r = parseTail(core.mid(profileName.size()))) {
                r->runName = core.toString();
                r->kind = RunFileKind::ArchiveTemporary;
                return r;
            }
        }
        return std::nullopt;
    }
    for (const RunFileShape& s : kRunFileShapes) {
        const QLatin1StringView prefix = s.prefix, suffix = s.suffix;
        if (fileName.size() < prefix.size() + suffix.size() || !fileName.startsWith(prefix)
            || !fileName.endsWith(suffix))
            continue;
        const QStringView core = QStringView(fileName).mid(prefix.size(), fileName.size() - prefix.size() - suffix.size());
        if (!core.startsWith(profileName))
            continue;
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
