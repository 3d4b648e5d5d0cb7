#pragma once
// The settings records as values: one type per table, each read from the
// current record (or the edit buffer) of its table in one place, below every
// program and below the connections, which take the database profile. The
// window, the backup run, the confirmation mail, the schedule and the service
// all use these, so a null means the same to each of them; the reader decides
// it once (the comment beside a member says what a null reads as, when it is
// not the plain zero, false or empty text). Members are the fields in
// lowerCamel; the comment gives the field. Text keeps its stored text.
#include "store/Fields.h"

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QTime>

#include <functional>
#include <optional>

namespace store {

class Table;

// ID_TAREFA of a backup task, the only kind the service runs.
inline constexpr int kTarefaBackup = 1;

// A record of cds_DataBase (DataBases.xml).
struct DatabaseProfile
{
    QString name;                // NAME
    QString password;            // PASS_WORD
    QString protocolo;           // PROTOCOLO, as stored ("0" to "3")
    QString version;             // VERSION
    QString pathDatabase;        // PATH_DATABASE
    QString pathLibrary;         // PATH_LIBRARY
    QString servidor;            // SERVIDOR
    std::optional<int> pageSize; // PAGE_SIZE; nothing when null
    QString userName;            // USER_NAME
    QString characterSet;        // CHARACTER_SET, trailing blanks included
    QString role;                // ROLE
    int sweepInterval = 0;       // SWEEP_INTERVAL
};

// A record of cds_Backups (one profile file).
struct BackupProfile
{
    QString name;                   // NAME
    QString pathBackup;             // PATH_BACKUP
    bool ignoreChecksum = false;    // IGNORE_CHECKSUM
    bool ignoreTransLimbo = false;  // IGNORE_TRANS_LIMBO
    bool metadataOnly = false;      // METADATA_ONLY
    bool garbageCollection = false; // GARBAGE_COLLECTION
    bool oldMetadata = false;       // OLD_METADATA
    bool convertTable = false;      // CONVERT_TABLE
    bool deactivateIndex = false;   // DEACTIVATE_INDEX
    bool dontShadow = false;        // DONT_SHADOW
    bool dontEnforce = false;       // DONT_ENFORCE
    bool commit = false;            // COMMIT
    bool replace = false;           // REPLACE
    int format = 0;                 // FORMAT: 0 "Transportable", 1 "Non-Transportable"
    bool isCompact = false;         // IS_COMPACT
    int qtdeHistorico = 0;          // QTDE_HISTORICO
    bool isTestRestore = false;     // IS_TEST_RESTORE
    QString pathBackupCopia;        // PATH_BACKUP_COPIA
    QString user;                   // USER
    QString password;               // PASSWORD
};

// A record of cds_Tarefas (Tarefas.xml). The defaults are those of a new
// backup task: the table's new-record values, and the backup kind.
struct Task
{
    int idTarefa = kTarefaBackup;        // ID_TAREFA; null reads as 0 (no kind: never runs)
    QString tarefa;                      // TAREFA
    std::optional<int> periodicidade = 0; // PERIODICIDADE: 0 "Diária", 1 "Semanal"; nothing when null
    std::optional<int> semanaMes = 1;    // SEMANA_MES: week n of the month, days 7n-6 to 7n; nothing when null
    bool dias[7] = {};                   // SEGUNDA .. DOMINGO, Monday first
    int diaMes = 1;                      // DIA_MES
    int frequenciaDia = 0;               // FREQUENCIA_DIA: 0 once at HORARIO, otherwise repeated
    QTime horario;                       // HORARIO; invalid when null
    int intervaloHora = 1;               // INTERVALO_HORA, hours; null reads as 0
    QTime horaIni;                       // HORA_INI; invalid when null
    QTime horaFin;                       // HORA_FIN; invalid when null
    QString databaseName;                // DATABASE_NAME, without blanks around it
    QDateTime dtHrUltTarefa;             // DT_HR_ULT_TAREFA (set when the task is created); invalid when null
    int status = 1;                      // STATUS: 1 active; null reads as 0 (inactive)
    int id = 0;                          // ID
    int qtdErrosTentativas = 0;          // QTD_ERROS_TENTATIVAS
    int qtdTentativas = 5;               // QTD_TENTATIVAS: attempts of a run

    bool isActive() const { return status == 1; }
    bool isBackup() const { return idTarefa == kTarefaBackup; }
};

// The record of cdsConfig: the account that sends the mails.
struct MailAccount
{
    QString empresa;           // EMPRESA
    QString email;             // EMAIL
    QString senhaEmail;        // SENHA_EMAIL
    QString smtp;              // SMTP
    QString porta;             // PORTA, as stored (converted where it is used)
    bool ssl = false;          // SSL
    int ativoEnvio = 1;        // ATIVO_ENVIO: 0 confirmed, anything else not; null reads as 1 (not confirmed)
    bool autenticacao = true;  // AUTENTICACAO: log in to send; null reads as true (the field is optional)

    // Whether the last confirmation mail went out: the window shows "corretas"
    // and the service sends its notices only then.
    bool confirmed() const { return ativoEnvio == 0; }
};

// A record of cdsEmailDest (Email_Dest.xml).
struct Recipient
{
    QString email; // _Email
    QString tipo;  // _Tipo: "B" backup failures, "R" restore failures, "A" both
};

// Each reads the current record (or the edit buffer) of its table.
DatabaseProfile readDatabaseProfile(const Table& cds_DataBase);
BackupProfile readBackupProfile(const Table& cds_Backups);
Task readTask(const Table& cds_Tarefas);
MailAccount readMailAccount(const Table& cdsConfig);
Recipient readRecipient(const Table& cdsEmailDest);
// Every visible record of cdsEmailDest, first to last; the current record stays.
QList<Recipient> readRecipients(const Table& cdsEmailDest);

// Every field of a task with its value as JSON (null for a null), in the
// table's order: whatever follows a task's content (the service's
// fingerprint) walks this list, so a new field joins it here.
struct TaskField
{
    FieldName name;
    std::function<QJsonValue(const Task&)> value;
    // False for the fields that do not change what or when the task runs:
    // the window renumbers ID, TAREFA is its caption, the error count is kept by the run.
    bool identity = true;
};
const QList<TaskField>& taskFields();

} // namespace store
