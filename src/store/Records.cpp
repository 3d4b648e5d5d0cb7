/*
 * Turns the current record of a settings table into a plain struct, and a Task back into JSON
 * values field by field. The readers differ in how they treat a null: text, flags and plain
 * integers take the table's own empty, false or zero, integerOr puts a chosen number in its place,
 * and optionalInteger keeps it as nothing. They leave the table's cursor alone, so the caller
 * positions it first. While an edit is open they see the buffer, except readRecipients, which
 * walks the posted records.
 */
#include "Records.h"

#include "Fields.h"
#include "Table.h"

#include <QVariant>

namespace store {

namespace c = fields;

namespace {

// The value of an integer field, or the given meaning of its null.
int integerOr(const Table& t, const QString& field, int ifNull)
{
    // Table::asInteger already turns a null into 0, so the null must be caught first: a null
    // ATIVO_ENVIO with ifNull 1 gives 1, a stored 0 stays 0.
    return t.isNull(field) ? ifNull : t.asInteger(field);
}

// Keeps a null apart from a stored 0: PERIODICIDADE 0 is a daily task, while a null gives nullopt.
std::optional<int> optionalInteger(const Table& t, const QString& field)
{
    if (t.isNull(field))
        return std::nullopt;
    return t.asInteger(field);
}

// Index i here is Task::dias[i], Monday first; readTask and taskFields both pair the two by this
// order.
const FieldName kDias[7] = {c::SEGUNDA, c::TERCA, c::QUARTA, c::QUINTA, c::SEXTA, c::SABADO, c::DOMINGO};

QJsonValue json(const std::optional<int>& v)
{
    return v ? QJsonValue(*v) : QJsonValue(QJsonValue::Null);
}

// A null field arrives as an invalid QTime and becomes JSON null, while midnight is valid and
// gives "00:00:00". Milliseconds are dropped.
QJsonValue json(const QTime& t)
{
    return t.isValid() ? QJsonValue(t.toString(QStringLiteral("HH:mm:ss"))) : QJsonValue(QJsonValue::Null);
}

QJsonValue json(const QDateTime& t)
{
    return t.isValid() ? QJsonValue(t.toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null);
}

} // namespace

DatabaseProfile readDatabaseProfile(const Table& t)
{
    DatabaseProfile p;
    p.name = t.asText(c::NAME);
    p.password = t.asText(c::PASS_WORD);
    p.protocolo = t.asText(c::PROTOCOLO);
    p.version = t.asText(c::VERSION);
    p.pathDatabase = t.asText(c::PATH_DATABASE);
    p.pathLibrary = t.asText(c::PATH_LIBRARY);
    p.servidor = t.asText(c::SERVIDOR);
    p.pageSize = optionalInteger(t, c::PAGE_SIZE);
    p.userName = t.asText(c::USER_NAME);
    p.characterSet = t.asText(c::CHARACTER_SET);
    p.role = t.asText(c::ROLE);
    p.sweepInterval = t.asInteger(c::SWEEP_INTERVAL);
    return p;
}

// A null flag reads as false, also where a new record starts as true: a null REPLACE or IS_COMPACT
// gives false, and a null QTDE_HISTORICO gives 0, not 7.
BackupProfile readBackupProfile(const Table& t)
{
    BackupProfile p;
    p.name = t.asText(c::NAME);
    p.pathBackup = t.asText(c::PATH_BACKUP);
    p.ignoreChecksum = t.asBoolean(c::IGNORE_CHECKSUM);
    p.ignoreTransLimbo = t.asBoolean(c::IGNORE_TRANS_LIMBO);
    p.metadataOnly = t.asBoolean(c::METADATA_ONLY);
    p.garbageCollection = t.asBoolean(c::GARBAGE_COLLECTION);
    p.oldMetadata = t.asBoolean(c::OLD_METADATA);
    p.convertTable = t.asBoolean(c::CONVERT_TABLE);
    p.deactivateIndex = t.asBoolean(c::DEACTIVATE_INDEX);
    p.dontShadow = t.asBoolean(c::DONT_SHADOW);
    p.dontEnforce = t.asBoolean(c::DONT_ENFORCE);
    p.commit = t.asBoolean(c::COMMIT);
    p.replace = t.asBoolean(c::REPLACE);
    p.format = t.asInteger(c::FORMAT);
    p.isCompact = t.asBoolean(c::IS_COMPACT);
    p.qtdeHistorico = t.asInteger(c::QTDE_HISTORICO);
    p.isTestRestore = t.asBoolean(c::IS_TEST_RESTORE);
    p.pathBackupCopia = t.asText(c::PATH_BACKUP_COPIA);
    p.user = t.asText(c::USER);
    p.password = t.asText(c::PASSWORD);
    return p;
}

// Each member is assigned, so Task's own defaults do not survive a null: a null DIA_MES reads as 0
// instead of 1, a null QTD_TENTATIVAS as 0 instead of 5.
Task readTask(const Table& t)
{
    Task k;
    // A null kind or status is not 1: such a task never runs.
    k.idTarefa = integerOr(t, c::ID_TAREFA, 0);
    k.tarefa = t.asText(c::TAREFA);
    // The schedule tells a null period or week apart: an active task without one cannot run.
    k.periodicidade = optionalInteger(t, c::PERIODICIDADE);
    k.semanaMes = optionalInteger(t, c::SEMANA_MES);
    for (int i = 0; i < 7; ++i)
        k.dias[i] = t.asBoolean(kDias[i]);
    k.diaMes = integerOr(t, c::DIA_MES, 0);
    k.frequenciaDia = integerOr(t, c::FREQUENCIA_DIA, 0);
    k.horario = t.value(c::HORARIO).toTime();
    k.intervaloHora = integerOr(t, c::INTERVALO_HORA, 0);
    k.horaIni = t.value(c::HORA_INI).toTime();
    k.horaFin = t.value(c::HORA_FIN).toTime();
    // It names a profile, whose NAME never begins or ends with a blank.
    k.databaseName = t.asText(c::DATABASE_NAME).trimmed();
    k.dtHrUltTarefa = t.value(c::DT_HR_ULT_TAREFA).toDateTime();
    k.status = integerOr(t, c::STATUS, 0);
    k.id = integerOr(t, c::ID, 0);
    k.qtdErrosTentativas = integerOr(t, c::QTD_ERROS_TENTATIVAS, 0);
    k.qtdTentativas = integerOr(t, c::QTD_TENTATIVAS, 0);
    return k;
}

MailAccount readMailAccount(const Table& t)
{
    MailAccount a;
    a.empresa = t.asText(c::EMPRESA);
    a.email = t.asText(c::EMAIL);
    a.senhaEmail = t.asText(c::SENHA_EMAIL);
    a.smtp = t.asText(c::SMTP);
    a.porta = t.asText(c::PORTA);
    a.ssl = t.asBoolean(c::SSL);
    // No confirmation on record is no confirmation: nothing is sent in its name.
    a.ativoEnvio = integerOr(t, c::ATIVO_ENVIO, 1);
    // "Requer Autenticação" may be left empty; a server that asks for a login gets one.
    a.autenticacao = t.isNull(c::AUTENTICACAO) || t.asBoolean(c::AUTENTICACAO);
    return a;
}

Recipient readRecipient(const Table& t)
{
    return {t.asText(c::EMAIL_DEST), t.asText(c::TIPO_DEST)};
}

// visibleValue reads the posted records by position, so the cursor does not move and an edit not
// yet posted is not seen.
QList<Recipient> readRecipients(const Table& t)
{
    // Looked up once for the whole walk; both fields must be in the table, since visibleValue uses
    // the index as given.
    const int email = t.fieldIndex(c::EMAIL_DEST);
    const int tipo = t.fieldIndex(c::TIPO_DEST);
    QList<Recipient> out;
    for (int i = 0; i < t.recordCount(); ++i)
        out.append({t.visibleValue(i, email).toString(), t.visibleValue(i, tipo).toString()});
    return out;
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The order follows camposTarefas: 4 fields, the 7 days, then 12 more.
const QList<TaskField>& taskFields()
{
    static const QList<TaskField> fields = [] {
        QList<TaskField> f{
            {c::ID_TAREFA, [](const Task& k) { return QJsonValue(k.idTarefa); }},
            {c::TAREFA, [](const Task& k) { return QJsonValue(k.tarefa); }, false},
            {c::PERIODICIDADE, [](const Task& k) { return json(k.periodicidade); }},
            {c::SEMANA_MES, [](const Task& k) { return json(k.semanaMes); }},
        };
        // i is captured by value, so each function keeps its own day; a reference would outlive
        // the loop variable.
        for (int i = 0; i < 7; ++i)
            f.append({kDias[i], [i](const Task& k) { return QJsonValue(k.dias[i]); }});
        f.append({
            {c::DIA_MES, [](const Task& k) { return QJsonValue(k.diaMes); }},
            {c::FREQUENCIA_DIA, [](const Task& k) { return QJsonValue(k.frequenciaDia); }},
            {c::HORARIO, [](const Task& k) { return json(k.horario); }},
            {c::INTERVALO_HORA, [](const Task& k) { return QJsonValue(k.intervaloHora); }},
            {c::HORA_INI, [](const Task& k) { return json(k.horaIni); }},
            {c::HORA_FIN, [](const Task& k) { return json(k.horaFin); }},
            {c::DATABASE_NAME, [](const Task& k) { return QJsonValue(k.databaseName); }},
            {c::DT_HR_ULT_TAREFA, [](const Task& k) { return json(k.dtHrUltTarefa); }},
            {c::STATUS, [](const Task& k) { return QJsonValue(k.status); }},
            {c::ID, [](const Task& k) { return QJsonValue(k.id); }, false},
            {c::QTD_ERROS_TENTATIVAS, [](const Task& k) { return QJsonValue(k.qtdErrosTentativas); }, false},
            {c::QTD_TENTATIVAS, [](const Task& k) { return QJsonValue(k.qtdTentativas); }},
        });
        return f;
    }();
    return fields;
}

} // namespace store
