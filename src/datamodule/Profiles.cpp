/*
 * Turns records of the settings tables into plain values that no longer depend on the table. The
 * single-record readers work alike: a field is fetched by its name constant and converted to the
 * member's type, and nothing is checked or corrected on the way. They take whatever record the
 * table stands on, so the caller has to position it first; readRecipients walks the rows by number
 * instead.
 */
#include "Profiles.h"

#include "store/Fields.h"
#include "store/Table.h"

namespace datamodule {

namespace c = store::fields;

namespace {

// Goes through the raw value because a null or unconvertible field then becomes an invalid QTime,
// which callers can tell from midnight.
QTime hora(const store::Table& t, const QString& field)
{
    return t.value(field).toTime();
}

} // namespace

DatabaseProfile readDatabaseProfile(const store::Table& t)
{
    DatabaseProfile p;
    p.name = t.asText(c::NAME);
    p.password = t.asText(c::PASS_WORD);
    p.protocolo = t.asText(c::PROTOCOLO);
    p.version = t.asText(c::VERSION);
    p.pathDatabase = t.asText(c::PATH_DATABASE);
    p.pathLibrary = t.asText(c::PATH_LIBRARY);
    p.servidor = t.asText(c::SERVIDOR);
    // Null leaves the optional empty, so a page size that was never set stays distinct from a
    // stored 0.
    if (!t.isNull(c::PAGE_SIZE))
        p.pageSize = t.asInteger(c::PAGE_SIZE);
    p.userName = t.asText(c::USER_NAME);
    p.characterSet = t.asText(c::CHARACTER_SET);
    p.role = t.asText(c::ROLE);
    p.sweepInterval = t.asInteger(c::SWEEP_INTERVAL);
    return p;
}

BackupProfile readBackupProfile(const store::Table& t)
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
    // This is PASSWORD of the backup record; the database record spells its own field PASS_WORD.
    p.password = t.asText(c::PASSWORD);
    return p;
}

Task readTask(const store::Table& t)
{
    Task k;
    k.idTarefa = t.asInteger(c::ID_TAREFA);
    k.tarefa = t.asText(c::TAREFA);
    k.periodicidade = t.asInteger(c::PERIODICIDADE);
    k.semanaMes = t.asInteger(c::SEMANA_MES);
    // The order fixes the meaning of the index: dias[0] is SEGUNDA, dias[2] is QUARTA and dias[6]
    // is DOMINGO. Reordering the list would shift the days of a task without a compile error.
    const store::FieldName dias[] = {c::SEGUNDA, c::TERCA, c::QUARTA, c::QUINTA, c::SEXTA, c::SABADO, c::DOMINGO};
    for (int i = 0; i < 7; ++i)
        k.dias[i] = t.asBoolean(dias[i]);
    k.diaMes = t.asInteger(c::DIA_MES);
    k.frequenciaDia = t.asInteger(c::FREQUENCIA_DIA);
    k.horario = hora(t, c::HORARIO);
    k.intervaloHora = t.asInteger(c::INTERVALO_HORA);
    k.horaIni = hora(t, c::HORA_INI);
    k.horaFin = hora(t, c::HORA_FIN);
    k.databaseName = t.asText(c::DATABASE_NAME);
    k.dtHrUltTarefa = t.value(c::DT_HR_ULT_TAREFA).toDateTime();
    k.status = t.asInteger(c::STATUS);
    k.id = t.asInteger(c::ID);
    k.qtdErrosTentativas = t.asInteger(c::QTD_ERROS_TENTATIVAS);
    k.qtdTentativas = t.asInteger(c::QTD_TENTATIVAS);
    return k;
}

MailAccount readMailAccount(const store::Table& t)
{
    MailAccount a;
    a.empresa = t.asText(c::EMPRESA);
    a.email = t.asText(c::EMAIL);
    a.senhaEmail = t.asText(c::SENHA_EMAIL);
    a.smtp = t.asText(c::SMTP);
    a.porta = t.asText(c::PORTA);
    a.ssl = t.asBoolean(c::SSL);
    a.ativoEnvio = t.asInteger(c::ATIVO_ENVIO);
    a.autenticacao = t.asBoolean(c::AUTENTICACAO);
    return a;
}

Recipient readRecipient(const store::Table& t)
{
    return {t.asText(c::EMAIL_DEST), t.asText(c::TIPO_DEST)};
}

QList<Recipient> readRecipients(const store::Table& t)
{
    // The two columns are looked up once, before the loop, and the rows are then read by number.
    // Nothing here moves the cursor, and an empty table gives an empty list.
    const int email = t.fieldIndex(c::EMAIL_DEST);
    const int tipo = t.fieldIndex(c::TIPO_DEST);
    QList<Recipient> out;
    for (int i = 0; i < t.recordCount(); ++i)
        out.append({t.visibleValue(i, email).toString(), t.visibleValue(i, tipo).toString()});
    return out;
}

} // namespace datamodule
