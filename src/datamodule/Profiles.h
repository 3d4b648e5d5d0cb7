#pragma once
// The settings records as values, each read from the current record of its
// table in one place, so that the logic (the backup run, the confirmation
// mail, the task rules, the backup service) takes what it needs and not the
// whole data module. Members are the fields of the table in lowerCamel; the
// comment beside each gives the field. Text fields keep their stored text.
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>

#include <optional>

namespace store {
class Table;
}

namespace datamodule {

// A record of cds_DataBase.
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
    QString characterSet;        // CHARACTER_SET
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

// A record of cds_Tarefas.
struct Task
{
    int idTarefa = 0;          // ID_TAREFA
    QString tarefa;            // TAREFA
    int periodicidade = 0;     // PERIODICIDADE
    int semanaMes = 0;         // SEMANA_MES
    bool dias[7] = {};         // SEGUNDA .. DOMINGO, Monday first
    int diaMes = 0;            // DIA_MES
    int frequenciaDia = 0;     // FREQUENCIA_DIA
    QTime horario;             // HORARIO; invalid when null
    int intervaloHora = 0;     // INTERVALO_HORA
    QTime horaIni;             // HORA_INI; invalid when null
    QTime horaFin;             // HORA_FIN; invalid when null
    QString databaseName;      // DATABASE_NAME
    QDateTime dtHrUltTarefa;   // DT_HR_ULT_TAREFA; invalid when null
    int status = 0;            // STATUS
    int id = 0;                // ID
    int qtdErrosTentativas = 0; // QTD_ERROS_TENTATIVAS
    int qtdTentativas = 0;     // QTD_TENTATIVAS
};

// The record of cdsConfig: the account that sends the mails.
struct MailAccount
{
    QString empresa;            // EMPRESA
    QString email;              // EMAIL
    QString senhaEmail;         // SENHA_EMAIL
    QString smtp;               // SMTP
    QString porta;              // PORTA, as stored (converted where it is used)
    bool ssl = false;           // SSL
    int ativoEnvio = 0;         // ATIVO_ENVIO: 0 confirmed, 1 not (yet)
    bool autenticacao = false;  // AUTENTICACAO
};

// A record of cdsEmailDest.
struct Recipient
{
    QString email; // _Email
    QString tipo;  // _Tipo
};

// Each reads the current record (or the edit buffer) of its table.
DatabaseProfile readDatabaseProfile(const store::Table& cds_DataBase);
BackupProfile readBackupProfile(const store::Table& cds_Backups);
Task readTask(const store::Table& cds_Tarefas);
MailAccount readMailAccount(const store::Table& cdsConfig);
Recipient readRecipient(const store::Table& cdsEmailDest);
// Every visible record of cdsEmailDest, first to last; the current record stays.
QList<Recipient> readRecipients(const store::Table& cdsEmailDest);

} // namespace datamodule
