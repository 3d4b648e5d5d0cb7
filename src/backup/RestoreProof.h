#pragma once
// What proves a restore: the restored database itself. gbak's ledger of
// records per table equal to the backup's, the database online with every
// index active that was active in the source, and the profile's own check
// query answering a value. The proof's JSON form is what the catalogue keeps.
#include "tools/ToolRunner.h"
#include "store/ProjectSettings.h"
#include "store/Records.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <optional>
#include <vector>

namespace backup {

// One table of gbak's ledger and the records it wrote or restored.
struct LedgerEntry
{
    QString table;
    qint64 records = 0;
    bool operator==(const LedgerEntry&) const = default;
};
using Ledger = std::vector<LedgerEntry>; // in gbak's order

// From gbak's verbose output, with or without the "gbak:" prefix (the
// services manager leaves it out): "writing data for table X" then
// "N records written" for a backup, "restoring data for table X" then
// "N records restored" for a restore. A later count of a table replaces an
// earlier one (gbak may print its progress).
Ledger backupLedger(const QString& gbakOutput);
Ledger restoreLedger(const QString& gbakOutput);
// Each table missing, extra or with another count, naming both counts; empty
// when they agree. gbak restores no data section of an empty table, so a
// table of no records may be absent from the restore's ledger.
QStringList ledgerDifferences(const Ledger& backup, const Ledger& restored);

// gbak's lines about an index or constraint it could not activate, or a
// database it left not online; they fail a restore whatever its exit code.
QStringList activationFailures(const QString& restoreOutput);

// The profile's own check (in Configuracoes_Proprias.json, "perfis".<NAME>):
// one SELECT run read-only on the restored database, its first value present
// and not 0 or false, bounded in time.
inline const QString kCheckQueryKey = QStringLiteral("consultaProva");
inline const QString kCheckSecondsKey = QStringLiteral("tempoConsultaProva");
inline constexpr std::chrono::seconds kDefaultCheckLimit{60};
struct ProfileCheck
{
    QString query; // empty: none set
    std::chrono::milliseconds limit = kDefaultCheckLimit;
};
// The check of the profile NAME in the data folder's settings; none set when
// the settings cannot be read or hold none.
ProfileCheck profileCheck(const QString& dataFolder, const QString& profileName);
// The same from the project's settings already read (a run's snapshot).
ProfileCheck profileCheck(const store::ProjectSettings& settings, const QString& profileName);

// How a database is reached for the proof: the designation gbak used, the login.
struct ProofTarget
{
    QString designation;
    QString user;
    QString password;
};

// The user indexes inactive in a database (the source, before its restore is
// compared with it). Throws platform::Error.
QStringList inactiveIndexes(const ProofTarget& database);

struct RestoreProof
{
    bool ledgerMissing = true; // no ledger of the backup to compare with (older runs)
    Ledger ledger;             // the backup's, as the catalogue keeps it
    int tables = 0;
    qint64 records = 0;
    int indexesChecked = 0;
    std::optional<QStringList> sourceInactive; // indexes inactive in the source; none: unknown
    QString checkQuery;
    QString checkValue;
    qint64 durationMs = 0;
    QStringList failures; // what failed, in words; empty when proven

    bool proven() const { return failures.isEmpty(); }
    // "3 tabelas, 1.234 registros, 2 índices ativos" [", consulta: V"] [", livro ausente"], or the failures.
    QString text() const;
    QJsonObject toJson() const;
    static RestoreProof fromJson(const QJsonObject& json);
};

struct ProofInput
{
    ProofTarget restored;            // the restored database, reached as gbak reached it
    QString restoreOutput;           // gbak's verbose output of the restore
    std::optional<Ledger> backup;    // the backup's ledger; none: missing (not a failure)
    std::optional<QStringList> sourceInactive; // as RestoreProof::sourceInactive
    ProfileCheck check;
    // Set from another thread: the check query is cancelled at once.
    const std::atomic<bool>* stop = nullptr;
};

// Opens the restored database and proves it. Never throws: what cannot be
// checked is a failure in the proof.
RestoreProof proveRestore(const ProofInput& input);

// The database of profile db at target, reached as a restore there reaches it.
ProofTarget proofTargetFor(const store::DatabaseProfile& db, const QString& target);

// The proof of a restore of source (a run's file) into target: the ledger and
// indexes the catalogue of dataFolder recorded for the run ("livro ausente"
// for a run recorded without them: not a failure) and the profile's check.
RestoreProof proveRestoredBackup(const store::DatabaseProfile& db, const QString& target, const QString& dataFolder,
                                 const QString& source, const QString& restoreOutput);

// Keeps what a tool prints (up to a bound) and passes it on.
class OutputCollector : public tools::OutputSink
{
public:
    explicit OutputCollector(tools::OutputSink* next = nullptr)
        : m_next(next)
    {
    }
    void output(const QByteArray& bytes) override;
    QString text() const { return QString::fromLocal8Bit(m_bytes); }

private:
    tools::OutputSink* m_next;
    QByteArray m_bytes;
};

} // namespace backup
