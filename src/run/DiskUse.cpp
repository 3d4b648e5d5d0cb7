/*
 * Measures the free space of a folder and the size of a profile's newest finished run there,
 * decides whether the one is low against the other, and writes sizes as text. The functions share
 * no state; a folder that cannot be measured gives an unknown or empty result, not an exception.
 */
#include "DiskUse.h"

#include "RunFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QStorageInfo>

namespace run {

FolderSpace freeSpace(const QString& folder)
{
    FolderSpace s;
    if (folder.trimmed().isEmpty() || !QFileInfo(folder).isDir())
        return s;
    const QStorageInfo info(folder);
    if (!info.isValid() || !info.isReady())
        return s;
    s.known = true;
    s.freeBytes = info.bytesAvailable();
    return s;
}

std::optional<RunSize> lastRunSize(const QString& folder, const QString& profileName)
{
    // Adds up one run's files; -1 marks a result file not seen, which differs from one of 0 bytes.
    struct Seen
    {
        run::RunFile run;
        qint64 bytes = 0;
        qint64 archive = -1;
        qint64 backup = -1;
    };
    QHash<QString, Seen> runs;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
    for (const QFileInfo& f : entries) {
        const auto parsed = run::parseRunFile(f.fileName(), profileName);
        if (!parsed)
            continue;
        Seen& s = runs[parsed->runName];
        s.run = *parsed;
        s.bytes += f.size();
        if (parsed->kind == run::RunFileKind::Archive || parsed->kind == run::RunFileKind::EncryptedArchive)
            s.archive = f.size();
        else if (parsed->kind == run::RunFileKind::Backup)
            s.backup = f.size();
    }
    const Seen* newest = nullptr;
    for (const Seen& s : runs) {
        if (s.archive < 0 && s.backup < 0)
            continue; // failed or removed: no result to size
        // Runs come out of the hash in no order, so stamps are compared, and the sequence decides
        // between equal ones.
        if (!newest || s.run.stamp > newest->run.stamp
            || (s.run.stamp == newest->run.stamp && s.run.sequence > newest->run.sequence))
            newest = &s;
    }
    if (!newest)
        return std::nullopt;
    return RunSize{newest->run.runName, newest->bytes, newest->archive >= 0 ? newest->archive : newest->backup};
}

bool spaceLow(qint64 freeBytes, qint64 runBytes)
{
    // Halving the free space avoids the overflow that doubling the run could cause. For a run of
    // 10 bytes, 20 free give 10 < 10, no warning; 19 give 9 < 10, a warning.
    return runBytes > 0 && freeBytes / 2 < runBytes;
}

QString sizeText(qint64 bytes, const platform::Formats& formats)
{
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    while (value >= 1024.0 && unit < 4) {
        value /= 1024.0;
        ++unit;
    }
    // Below 10 one decimal is kept: 1536 bytes give 1.5 KB, 327680 give 320 KB.
    QString number = QString::number(value, 'f', value < 10 ? 1 : 0);
    number.replace(QLatin1Char('.'), formats.decimalSeparator);
    return number + QLatin1Char(' ') + QLatin1String(units[unit]);
}

} // namespace run
