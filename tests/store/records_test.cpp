// The meaning of a null, once for every field of every settings record: both
// programs read the records through these readers, so what a null means here
// is what the window shows and what the service does.
#include "store/Fields.h"
#include "store/Records.h"
#include "store/Tables.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace c = store::fields;

const QDateTime kNow(QDate(2016, 5, 3), QTime(14, 30, 5));

// A record whose every field is null (the new-record values taken back).
store::Table& nullRecord(store::Table& t)
{
    t.append();
    for (const store::FieldDef& f : t.fields())
        t.setNull(f.name);
    return t;
}

QString text(const std::optional<int>& v)
{
    return v ? QString::number(*v) : QStringLiteral("null");
}

TEST(RecordNulls, EachFieldReadsItsOneMeaning)
{
    platform::Formats formats = platform::Formats::brazilian();
    platform::Clock clock = platform::Clock::fixed(kNow);
    store::Tables tables(&formats, &clock);
    const store::DatabaseProfile d = store::readDatabaseProfile(nullRecord(tables.cds_DataBase));
    const store::BackupProfile b = store::readBackupProfile(nullRecord(tables.cds_Backups));
    const store::Task k = store::readTask(nullRecord(tables.cds_Tarefas));
    const store::MailAccount m = store::readMailAccount(nullRecord(tables.cdsConfig));
    const store::Recipient r = store::readRecipient(nullRecord(tables.cdsEmailDest));

    struct Case
    {
        QString field;
        QString read;     // the member as read, as text
        QString expected; // what a null means
    };
    auto yes = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    auto num = [](int v) { return QString::number(v); };
    auto valid = [](bool v) { return v ? QStringLiteral("valid") : QStringLiteral("invalid"); };
    const QString empty;
    const QString no = QStringLiteral("false");
    const QString zero = QStringLiteral("0");
    const QString null = QStringLiteral("null");
    const QString invalid = QStringLiteral("invalid");
    const Case cases[] = {
        // cds_DataBase
        {c::NAME, d.name, empty},
        {c::PASS_WORD, d.password, empty},
        {c::PROTOCOLO, d.protocolo, empty},
        {c::VERSION, d.version, empty},
        {c::PATH_DATABASE, d.pathDatabase, empty},
        {c::PATH_LIBRARY, d.pathLibrary, empty},
        {c::SERVIDOR, d.servidor, empty},
        {c::PAGE_SIZE, text(d.pageSize), null}, // the connection leaves the page size to the server
        {c::USER_NAME, d.userName, empty},
        {c::CHARACTER_SET, d.characterSet, empty},
        {c::ROLE, d.role, empty},
        {c::SWEEP_INTERVAL, num(d.sweepInterval), zero},
        // cds_Backups: every switch off
        {c::NAME, b.name, empty},
        {c::PATH_BACKUP, b.pathBackup, empty},
        {c::IGNORE_CHECKSUM, yes(b.ignoreChecksum), no},
        {c::IGNORE_TRANS_LIMBO, yes(b.ignoreTransLimbo), no},
        {c::METADATA_ONLY, yes(b.metadataOnly), no},
        {c::GARBAGE_COLLECTION, yes(b.garbageCollection), no},
        {c::OLD_METADATA, yes(b.oldMetadata), no},
        {c::CONVERT_TABLE, yes(b.convertTable), no},
        {c::DEACTIVATE_INDEX, yes(b.deactivateIndex), no},
        {c::DONT_SHADOW, yes(b.dontShadow), no},
        {c::DONT_ENFORCE, yes(b.dontEnforce), no},
        {c::COMMIT, yes(b.commit), no},
        {c::REPLACE, yes(b.replace), no},
        {c::FORMAT, num(b.format), zero}, // "Transportable"
        {c::IS_COMPACT, yes(b.isCompact), no},
        {c::QTDE_HISTORICO, num(b.qtdeHistorico), zero},
        {c::IS_TEST_RESTORE, yes(b.isTestRestore), no},
        {c::PATH_BACKUP_COPIA, b.pathBackupCopia, empty},
        {c::USER, b.user, empty},
        {c::PASSWORD, b.password, empty},
        // cds_Tarefas: a null kind or status never runs; a null period or week is a problem of the schedule
        {c::ID_TAREFA, num(k.idTarefa), zero},
        {c::TAREFA, k.tarefa, empty},
        {c::PERIODICIDADE, text(k.periodicidade), null},
        {c::SEMANA_MES, text(k.semanaMes), null},
        {c::SEGUNDA, yes(k.dias[0]), no},
        {c::TERCA, yes(k.dias[1]), no},
        {c::QUARTA, yes(k.dias[2]), no},
        {c::QUINTA, yes(k.dias[3]), no},
        {c::SEXTA, yes(k.dias[4]), no},
        {c::SABADO, yes(k.dias[5]), no},
        {c::DOMINGO, yes(k.dias[6]), no},
        {c::DIA_MES, num(k.diaMes), zero},
        {c::FREQUENCIA_DIA, num(k.frequenciaDia), zero}, // once a day, at HORARIO
        {c::HORARIO, valid(k.horario.isValid()), invalid},
        {c::INTERVALO_HORA, num(k.intervaloHora), zero},
        {c::HORA_INI, valid(k.horaIni.isValid()), invalid},
        {c::HORA_FIN, valid(k.horaFin.isValid()), invalid},
        {c::DATABASE_NAME, k.databaseName, empty},
        {c::DT_HR_ULT_TAREFA, valid(k.dtHrUltTarefa.isValid()), invalid},
        {c::STATUS, num(k.status), zero},
        {c::ID, num(k.id), zero},
        {c::QTD_ERROS_TENTATIVAS, num(k.qtdErrosTentativas), zero},
        {c::QTD_TENTATIVAS, num(k.qtdTentativas), zero}, // the service still makes one attempt
        // cdsConfig: no confirmation on record is none; an empty "Requer Autenticação" logs in
        {c::EMPRESA, m.empresa, empty},
        {c::EMAIL, m.email, empty},
        {c::SENHA_EMAIL, m.senhaEmail, empty},
        {c::SMTP, m.smtp, empty},
        {c::PORTA, m.porta, empty},
        {c::SSL, yes(m.ssl), no},
        {c::ATIVO_ENVIO, num(m.ativoEnvio), QStringLiteral("1")},
        {c::ATIVO_ENVIO, yes(m.confirmed()), no},
        {c::AUTENTICACAO, yes(m.autenticacao), QStringLiteral("true")},
        // cdsEmailDest
        {c::EMAIL_DEST, r.email, empty},
        {c::TIPO_DEST, r.tipo, empty},
    };
    QStringList covered;
    for (const Case& cs : cases) {
        EXPECT_EQ(cs.read, cs.expected) << cs.field.toStdString();
        covered << cs.field;
    }
    // Every field of every table has its row.
    for (const store::Table* t : {&tables.cds_DataBase, &tables.cds_Backups, &tables.cds_Tarefas, &tables.cdsConfig,
                                  &tables.cdsEmailDest})
        for (const store::FieldDef& f : t->fields())
            EXPECT_TRUE(covered.contains(f.name)) << f.name.toStdString();
}

// Values as stored reach the record unchanged, but for the blanks around the
// profile a task names.
TEST(RecordNulls, StoredValuesAreReadAsTheyAre)
{
    platform::Formats formats = platform::Formats::brazilian();
    platform::Clock clock = platform::Clock::fixed(kNow);
    store::Tables tables(&formats, &clock);
    store::Table& cfg = tables.cdsConfig;
    cfg.append();
    cfg.setValue(c::ATIVO_ENVIO, 2);
    cfg.setValue(c::AUTENTICACAO, false);
    cfg.setValue(c::EMAIL, QStringLiteral(" a@b "));
    const store::MailAccount m = store::readMailAccount(cfg);
    EXPECT_EQ(m.ativoEnvio, 2);
    EXPECT_FALSE(m.confirmed());
    EXPECT_FALSE(m.autenticacao);
    EXPECT_EQ(m.email, QStringLiteral(" a@b "));
    cfg.setValue(c::ATIVO_ENVIO, 0);
    EXPECT_TRUE(store::readMailAccount(cfg).confirmed());

    store::Table& t = tables.cds_Tarefas;
    t.append();
    t.setValue(c::DATABASE_NAME, QStringLiteral(" ERP "));
    t.setValue(c::SEMANA_MES, 0);
    EXPECT_EQ(store::readTask(t).databaseName, QStringLiteral("ERP"));
    EXPECT_EQ(store::readTask(t).semanaMes, 0);
}

} // namespace
