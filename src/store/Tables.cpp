#include "Tables.h"

#include "Fields.h"

namespace store {

namespace c = fields;

namespace {

FieldDef text(const QString& name, int size, bool required = false, const QString& label = {})
{
    // Initialised by position: reordering the members of FieldDef changes what these values mean.
    return {name, FieldType::Text, size, required, label, false};
}
FieldDef typed(const QString& name, FieldType type, bool required = false, const QString& label = {})
{
    // Size stays 0 because only text fields have a length.
    return {name, type, 0, required, label, false};
}
// Works on its own copy, so it can wrap the result of typed() or text() and change just the list
// flag.
FieldDef hidden(FieldDef f)
{
    f.hiddenInLists = true;
    return f;
}
} // namespace

QList<FieldDef> Tables::dataBaseFields()
{
    return {text(c::NAME, 30, true),
            text(c::PASS_WORD, 30, true),
            text(c::PROTOCOLO, 10, true),
            text(c::VERSION, 10, true),
            text(c::PATH_DATABASE, 255, true),
            text(c::PATH_LIBRARY, 255, true),
            text(c::SERVIDOR, 45),
            typed(c::PAGE_SIZE, FieldType::Integer, true),
            text(c::USER_NAME, 31, true),
            text(c::CHARACTER_SET, 31, true),
            text(c::ROLE, 31),
            typed(c::SWEEP_INTERVAL, FieldType::Integer, true)};
}

QList<FieldDef> Tables::backupsFields()
{
    const FieldType B = FieldType::Boolean;
    return {text(c::NAME, 30),
            text(c::PATH_BACKUP, 255, true),
            typed(c::IGNORE_CHECKSUM, B, false, QStringLiteral("Ignore CheckSum")),
            typed(c::IGNORE_TRANS_LIMBO, B, false, QStringLiteral("Ignore Transaction in Limbo")),
            typed(c::METADATA_ONLY, B, false, QStringLiteral("Backup Metadata only")),
            typed(c::GARBAGE_COLLECTION, B, false, QStringLiteral("Garbage Collection")),
            typed(c::OLD_METADATA, B, false, QStringLiteral("Old Metadata Description")),
            typed(c::CONVERT_TABLE, B, false, QStringLiteral("Convert to Tables")),
            typed(c::DEACTIVATE_INDEX, B, false, QStringLiteral("Deactivate Indexes")),
            typed(c::DONT_SHADOW, B, false, QStringLiteral("Don´t Recreate Shadow Files")),
            typed(c::DONT_ENFORCE, B, false, QStringLiteral("Don´t Enforce Validity Conditions")),
            typed(c::COMMIT, B, false, QStringLiteral("Commit After Each Table")),
            typed(c::REPLACE, B, false, QStringLiteral("Replace Existing Database")),
            typed(c::FORMAT, FieldType::SmallInt, false, QStringLiteral("Format ")),
            typed(c::IS_COMPACT, B),
            typed(c::QTDE_HISTORICO, FieldType::Integer, false, QStringLiteral("Manter Histórico de ")),
            typed(c::IS_TEST_RESTORE, B),
            text(c::PATH_BACKUP_COPIA, 255),
            text(c::USER, 255),
            text(c::PASSWORD, 255)};
}

QList<FieldDef> Tables::tasksFields()
{
    const FieldType S = FieldType::SmallInt, B = FieldType::Boolean, T = FieldType::Time;
    return {hidden(typed(c::ID_TAREFA, S, false, QStringLiteral("Tarefa"))),
            text(c::TAREFA, 30, false, QStringLiteral("Descrição")),
            hidden(typed(c::PERIODICIDADE, S)),
            hidden(typed(c::SEMANA_MES, S)),
            hidden(typed(c::SEGUNDA, B)),
            hidden(typed(c::TERCA, B)),
            hidden(typed(c::QUARTA, B)),
            hidden(typed(c::QUINTA, B)),
            hidden(typed(c::SEXTA, B)),
            hidden(typed(c::SABADO, B)),
            hidden(typed(c::DOMINGO, B)),
            typed(c::DIA_MES, S),
            typed(c::FREQUENCIA_DIA, S),
            typed(c::HORARIO, T),
            typed(c::INTERVALO_HORA, S),
            typed(c::HORA_INI, T),
            typed(c::HORA_FIN, T),
            text(c::DATABASE_NAME, 30),
            typed(c::DT_HR_ULT_TAREFA, FieldType::DateTime),
            typed(c::STATUS, S, false, QStringLiteral("Status")),
            typed(c::ID, S),
            typed(c::QTD_ERROS_TENTATIVAS, FieldType::Integer),
            typed(c::QTD_TENTATIVAS, FieldType::Integer)};
}

QList<FieldDef> Tables::logBackupFields()
{
    return {text(c::BACKUP_NAME, 30, false, QStringLiteral("Nome")),
            text(c::DATABASE_NAME, 255, false, QStringLiteral("Banco de Dados")),
            typed(c::DT_BACKUP, FieldType::Date, false, QStringLiteral("Data")),
            typed(c::HR_BACKUP, FieldType::Time, false, QStringLiteral("Horário")),
            text(c::VERBOSE_FILE, 255, false, QStringLiteral("Arquivo de Verbose")),
            text(c::MSG_BACKUP, 255, false, QStringLiteral("Mensagem")),
            typed(c::STATUS, FieldType::SmallInt, false, QStringLiteral("Status"))};
}

QList<FieldDef> Tables::configFields()
{
    return {text(c::EMPRESA, 200, true),
            text(c::EMAIL, 200, true),
            text(c::SENHA_EMAIL, 50, true),
            text(c::SMTP, 50, true),
            text(c::PORTA, 3, true),
            typed(c::SSL, FieldType::Boolean, true),
            typed(c::ATIVO_ENVIO, FieldType::Integer),
            typed(c::AUTENTICACAO, FieldType::Boolean)};
}

QList<FieldDef> Tables::emailDestFields()
{
    return {text(c::EMAIL_DEST, 200, false, QStringLiteral("Email")), text(c::TIPO_DEST, 1, true, QStringLiteral("Tipo"))};
}

Tables::Tables(const platform::Formats* formats, const platform::Clock* clock)
    : cds_DataBase(QStringLiteral("cds_DataBase"), dataBaseFields(), formats)
    , cds_Backups(QStringLiteral("cds_Backups"), backupsFields(), formats)
    , cds_Tarefas(QStringLiteral("cds_Tarefas"), tasksFields(), formats)
    , cds_Log_Backup(QStringLiteral("cds_Log_Backup"), logBackupFields(), formats)
    , cdsConfig(QStringLiteral("cdsConfig"), configFields(), formats)
    , cdsEmailDest(QStringLiteral("cdsEmailDest"), emailDestFields(), formats)
    , m_clock(clock)
{
    cds_DataBase.onNewRecord.add([](Table& t) {
        t.setValue(c::SWEEP_INTERVAL, 20000);
        t.setValue(c::PAGE_SIZE, 4096);
    });
    cds_Backups.onNewRecord.add([this](Table& t) {
        t.setValue(c::NAME, cds_DataBase.value(c::NAME));
        for (const auto& f : {c::IGNORE_CHECKSUM, c::IGNORE_TRANS_LIMBO, c::METADATA_ONLY})
            t.setValue(f, false);
        t.setValue(c::GARBAGE_COLLECTION, true);
        for (const auto& f :
             {c::OLD_METADATA, c::CONVERT_TABLE, c::DEACTIVATE_INDEX, c::DONT_SHADOW, c::DONT_ENFORCE, c::COMMIT})
            t.setValue(f, false);
        t.setValue(c::REPLACE, true);
        t.setValue(c::FORMAT, 0);
        t.setValue(c::IS_COMPACT, true);
        t.setValue(c::QTDE_HISTORICO, 7);
    });
    cds_Tarefas.onNewRecord.add([this](Table& t) {
        t.setValue(c::PERIODICIDADE, 0);
        t.setValue(c::SEMANA_MES, 1);
        for (const auto& f : {c::SEGUNDA, c::TERCA, c::QUARTA, c::QUINTA, c::SEXTA, c::SABADO, c::DOMINGO})
            t.setValue(f, false);
        t.setValue(c::DIA_MES, 1);
        t.setValue(c::INTERVALO_HORA, 1);
        t.setValue(c::FREQUENCIA_DIA, 0);
        t.setValue(c::STATUS, 1);
        t.setValue(c::DT_HR_ULT_TAREFA, m_clock->now());
        t.setValue(c::ID, t.recordCount() + 1);
        t.setValue(c::QTD_TENTATIVAS, 5);
        t.setValue(c::QTD_ERROS_TENTATIVAS, 0);
    });
    cds_Log_Backup.onNewRecord.add([this](Table& t) {
        t.setValue(c::BACKUP_NAME, cds_Backups.asText(c::NAME).trimmed());
        t.setValue(c::DATABASE_NAME, cds_DataBase.asText(c::PATH_DATABASE).trimmed());
        const QDateTime now = m_clock->now();
        t.setValue(c::DT_BACKUP, now.date());
        t.setValue(c::HR_BACKUP, now.time());
        t.setValue(c::STATUS, 1);
    });
    cdsConfig.onNewRecord.add([](Table& t) { t.setValue(c::ATIVO_ENVIO, 1); });
}

} // namespace store
