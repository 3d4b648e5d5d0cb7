/*
 * Lays out the six settings tables and gives new records their starting values. The campos
 * functions return the field lists that the constructor hands to each Table, which applies the
 * types and sizes when a value is set and the required marks when a record is posted. The
 * constructor then hooks onNewRecord handlers, which Table::append runs while the new record is in
 * the buffer. Some handlers read the current record of another table, so that table must be on the
 * right record before append is called.
 */
#include "Tabelas.h"

namespace store {

namespace {

// size is the number of UTF-16 units Table keeps: a longer text is cut to it without an error.
FieldDef text(const char* name, int size, bool required = false, const QString& label = {})
{
    return {QString::fromLatin1(name), FieldType::Text, size, required, label, false};
}
FieldDef typed(const char* name, FieldType type, bool required = false, const QString& label = {})
{
    return {QString::fromLatin1(name), type, 0, required, label, false};
}
FieldDef hidden(FieldDef f)
{
    f.hiddenInLists = true;
    return f;
}
// Labels hold accented letters, as in "Descrição", that take two bytes each in UTF-8; fromLatin1
// would turn each byte into a character.
QString u(const char* s)
{
    return QString::fromUtf8(s);
}

} // namespace

// The place in this list is the place in a Table::Record. A required field is checked at post, not
// when it is set: SERVIDOR and ROLE may stay null, the others may not.
QList<FieldDef> Tabelas::camposDataBase()
{
    return {text("NAME", 30, true),
            text("PASS_WORD", 30, true),
            text("PROTOCOLO", 10, true),
            text("VERSION", 10, true),
            text("PATH_DATABASE", 255, true),
            text("PATH_LIBRARY", 255, true),
            text("SERVIDOR", 45),
            typed("PAGE_SIZE", FieldType::Integer, true),
            text("USER_NAME", 31, true),
            text("CHARACTER_SET", 31, true),
            text("ROLE", 31),
            typed("SWEEP_INTERVAL", FieldType::Integer, true)};
}

QList<FieldDef> Tabelas::camposBackups()
{
    const FieldType B = FieldType::Boolean;
    return {text("NAME", 30),
            text("PATH_BACKUP", 255, true),
            typed("IGNORE_CHECKSUM", B, false, u("Ignore CheckSum")),
            typed("IGNORE_TRANS_LIMBO", B, false, u("Ignore Transaction in Limbo")),
            typed("METADATA_ONLY", B, false, u("Backup Metadata only")),
            typed("GARBAGE_COLLECTION", B, false, u("Garbage Collection")),
            typed("OLD_METADATA", B, false, u("Old Metadata Description")),
            typed("CONVERT_TABLE", B, false, u("Convert to Tables")),
            typed("DEACTIVATE_INDEX", B, false, u("Deactivate Indexes")),
            typed("DONT_SHADOW", B, false, u("Don´t Recreate Shadow Files")),
            typed("DONT_ENFORCE", B, false, u("Don´t Enforce Validity Conditions")),
            typed("COMMIT", B, false, u("Commit After Each Table")),
            typed("REPLACE", B, false, u("Replace Existing Database")),
            typed("FORMAT", FieldType::SmallInt, false, u("Format ")),
            typed("IS_COMPACT", B),
            typed("QTDE_HISTORICO", FieldType::Integer, false, u("Manter Histórico de ")),
            typed("IS_TEST_RESTORE", B),
            text("PATH_BACKUP_COPIA", 255),
            text("USER", 255),
            text("PASSWORD", 255)};
}

// hidden sets a mark for lists and nothing else; the value is set and posted like the others. The
// S fields accept -32768 to 32767, and a number outside makes Table throw.
QList<FieldDef> Tabelas::camposTarefas()
{
    const FieldType S = FieldType::SmallInt, B = FieldType::Boolean, T = FieldType::Time;
    return {hidden(typed("ID_TAREFA", S, false, u("Tarefa"))),
            text("TAREFA", 30, false, u("Descrição")),
            hidden(typed("PERIODICIDADE", S)),
            hidden(typed("SEMANA_MES", S)),
            hidden(typed("SEGUNDA", B)),
            hidden(typed("TERCA", B)),
            hidden(typed("QUARTA", B)),
            hidden(typed("QUINTA", B)),
            hidden(typed("SEXTA", B)),
            hidden(typed("SABADO", B)),
            hidden(typed("DOMINGO", B)),
            typed("DIA_MES", S),
            typed("FREQUENCIA_DIA", S),
            typed("HORARIO", T),
            typed("INTERVALO_HORA", S),
            typed("HORA_INI", T),
            typed("HORA_FIN", T),
            text("DATABASE_NAME", 30),
            typed("DT_HR_ULT_TAREFA", FieldType::DateTime),
            typed("STATUS", S, false, u("Status")),
            typed("ID", S),
            typed("QTD_ERROS_TENTATIVAS", FieldType::Integer),
            typed("QTD_TENTATIVAS", FieldType::Integer)};
}

// DATABASE_NAME is 255 long here and 30 in cds_Tarefas: here it takes a profile's PATH_DATABASE,
// there a profile's NAME.
QList<FieldDef> Tabelas::camposLogBackup()
{
    return {text("BACKUP_NAME", 30, false, u("Nome")),
            text("DATABASE_NAME", 255, false, u("Banco de Dados")),
            typed("DT_BACKUP", FieldType::Date, false, u("Data")),
            typed("HR_BACKUP", FieldType::Time, false, u("Horário")),
            text("VERBOSE_FILE", 255, false, u("Arquivo de Verbose")),
            text("MSG_BACKUP", 255, false, u("Mensagem")),
            typed("STATUS", FieldType::SmallInt, false, u("Status"))};
}

// The last two fields may be posted as null; readMailAccount then takes 1 (not confirmed) and true
// (log in).
QList<FieldDef> Tabelas::camposConfig()
{
    return {text("EMPRESA", 200, true),
            text("EMAIL", 200, true),
            text("SENHA_EMAIL", 50, true),
            text("SMTP", 50, true),
            text("PORTA", 3, true),
            typed("SSL", FieldType::Boolean, true),
            typed("ATIVO_ENVIO", FieldType::Integer),
            typed("AUTENTICACAO", FieldType::Boolean)};
}

QList<FieldDef> Tabelas::camposEmailDest()
{
    return {text("_Email", 200, false, u("Email")), text("_Tipo", 1, true, u("Tipo"))};
}

// The tables keep the formats pointer and handlers use the clock when a task or log record is
// added, so both must stay alive as long as this object is used.
Tabelas::Tabelas(const zvk::Formats* formats, const zvk::Clock* clock)
    : cds_DataBase(QStringLiteral("cds_DataBase"), camposDataBase(), formats)
    , cds_Backups(QStringLiteral("cds_Backups"), camposBackups(), formats)
    , cds_Tarefas(QStringLiteral("cds_Tarefas"), camposTarefas(), formats)
    , cds_Log_Backup(QStringLiteral("cds_Log_Backup"), camposLogBackup(), formats)
    , cdsConfig(QStringLiteral("cdsConfig"), camposConfig(), formats)
    , cdsEmailDest(QStringLiteral("cdsEmailDest"), camposEmailDest(), formats)
    , m_clock(clock)
{
    cds_DataBase.onNewRecord.add([](Table& t) {
        t.setValue(QStringLiteral("SWEEP_INTERVAL"), 20000);
        t.setValue(QStringLiteral("PAGE_SIZE"), 4096);
    });
    // NAME comes from the current record of cds_DataBase; with none it stays null, and post
    // accepts that because NAME is not required here. IS_TEST_RESTORE gets no value and reads as
    // false.
    cds_Backups.onNewRecord.add([this](Table& t) {
        t.setValue(QStringLiteral("NAME"), cds_DataBase.value(QStringLiteral("NAME")));
        for (const char* f : {"IGNORE_CHECKSUM", "IGNORE_TRANS_LIMBO", "METADATA_ONLY"})
            t.setValue(QString::fromLatin1(f), false);
        t.setValue(QStringLiteral("GARBAGE_COLLECTION"), true);
        for (const char* f : {"OLD_METADATA", "CONVERT_TABLE", "DEACTIVATE_INDEX", "DONT_SHADOW", "DONT_ENFORCE", "COMMIT"})
            t.setValue(QString::fromLatin1(f), false);
        t.setValue(QStringLiteral("REPLACE"), true);
        t.setValue(QStringLiteral("FORMAT"), 0);
        t.setValue(QStringLiteral("IS_COMPACT"), true);
        t.setValue(QStringLiteral("QTDE_HISTORICO"), 7);
    });
    // The same starting values are the member defaults of Task in Records.h, so change both
    // together. ID_TAREFA stays null here, which readTask reads as 0: the code that adds a backup
    // task must set it to 1.
    cds_Tarefas.onNewRecord.add([this](Table& t) {
        t.setValue(QStringLiteral("PERIODICIDADE"), 0);
        t.setValue(QStringLiteral("SEMANA_MES"), 1);
        for (const char* f : {"SEGUNDA", "TERCA", "QUARTA", "QUINTA", "SEXTA", "SABADO", "DOMINGO"})
            t.setValue(QString::fromLatin1(f), false);
        t.setValue(QStringLiteral("DIA_MES"), 1);
        t.setValue(QStringLiteral("INTERVALO_HORA"), 1);
        t.setValue(QStringLiteral("FREQUENCIA_DIA"), 0);
        t.setValue(QStringLiteral("STATUS"), 1);
        t.setValue(QStringLiteral("DT_HR_ULT_TAREFA"), m_clock->now());
        // The new record is still in the buffer and not counted: after 3 visible records the ID is
        // 4. A filter lowers the count, so the ID is no unique key.
        t.setValue(QStringLiteral("ID"), t.recordCount() + 1);
        t.setValue(QStringLiteral("QTD_TENTATIVAS"), 5);
        t.setValue(QStringLiteral("QTD_ERROS_TENTATIVAS"), 0);
    });
    cds_Log_Backup.onNewRecord.add([this](Table& t) {
        t.setValue(QStringLiteral("BACKUP_NAME"), cds_Backups.asText(QStringLiteral("NAME")).trimmed());
        t.setValue(QStringLiteral("DATABASE_NAME"), cds_DataBase.asText(QStringLiteral("PATH_DATABASE")).trimmed());
        // One reading serves both fields: with two, a run logged at midnight could get the old
        // date and the new time.
        const QDateTime now = m_clock->now();
        t.setValue(QStringLiteral("DT_BACKUP"), now.date());
        t.setValue(QStringLiteral("HR_BACKUP"), now.time());
        t.setValue(QStringLiteral("STATUS"), 1);
    });
    // 1 stands for not confirmed, so MailAccount::confirmed stays false until a 0 is stored.
    cdsConfig.onNewRecord.add([](Table& t) { t.setValue(QStringLiteral("ATIVO_ENVIO"), 1); });
}

} // namespace store
