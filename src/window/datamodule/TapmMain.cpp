/*
 * Ties the settings tables to their XML files in both directions: table events save through
 * grava() or regravaOuApaga(), while start-up and rereads load through le(). Both directions share
 * m_ilegiveis, which holds the paths whose last read failed; a listed path is neither rewritten
 * nor deleted from here until it is read successfully, found missing by a reread, or started anew
 * by the user. CarregandoXml keeps the records of a running load from being saved straight back.
 * After the database profiles are loaded, montaConexoes() gives them connections by their position
 * in the table.
 */
#include "TapmMain.h"

#include "platform/Error.h"
#include "store/XmlFiles.h"
#include "store/Fields.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace datamodule {

using store::Table;
using store::XmlLayout;

// The order of the members matters: the table references bind into tables, and m_log takes its
// folder from m_values, because the values parameter has already been moved from. The dialogs,
// clock and formats belong to the caller and must outlive this object.
TapmMain::TapmMain(store::ProcessValues values, platform::Dialogs& dialogs, const platform::Clock& clock, const platform::Formats& formats)
    : tables(&formats, &clock)
    , cds_DataBase(tables.cds_DataBase)
    , cds_Backups(tables.cds_Backups)
    , cds_Tarefas(tables.cds_Tarefas)
    , cds_Log_Backup(tables.cds_Log_Backup)
    , cdsConfig(tables.cdsConfig)
    , cdsEmailDest(tables.cdsEmailDest)
    , m_values(std::move(values))
    , m_dialogs(dialogs)
    , m_clock(clock)
    , m_formats(formats)
    , m_log(m_values.dataFolder, &m_clock, &m_formats)
{
    // The rules copy their file paths out of m_values, so they can be installed only once it is
    // filled. The handlers also capture this, which is why the object must stay at one address.
    instalaRegrasDeGravacao();
    instalaEventosDataBase();
    instalaEventosEmail();
    ConexoesPerfil.registro = [this](const QString& linha) { GravaLogTarefas(linha); };
}

TapmMain::~TapmMain() = default;

void TapmMain::GravaLogTarefas(const QString& message) const
{
    m_log.GravaLogTarefas(message);
}

// ------------------------------------------------------------------ writers

void TapmMain::exigeLegivel(const QString& path) const
{
    // The lookup compares the path text exactly, so readers and writers must spell a path the same
    // way for the refusal to work.
    if (m_ilegiveis.contains(path))
        throw platform::Error(QStringLiteral("O arquivo %1 não pôde ser lido e não foi regravado, para não perder o que ele guarda. "
                                        "Corrija-o e leia-o novamente, ou escolha começar um arquivo novo.")
                             .arg(QDir::toNativeSeparators(path)));
}

void TapmMain::grava(Table& table, const XmlLayout& layout, const QString& path)
{
    exigeLegivel(path);
    store::writeXml(table, layout, path);
}

// The GravaXml writers return true or throw; there is no false result. Their common signature lets
// instalaRegrasDeGravacao() keep them as member pointers in one rule table.
bool TapmMain::GravaXmlDataBases(const QString& path)
{
    grava(cds_DataBase, XmlLayout::dataBases(), path);
    return true;
}

bool TapmMain::GravaXmlBackups(const QString& path)
{
    grava(cds_Backups, XmlLayout::backups(), path);
    return true;
}

bool TapmMain::GravaXmlTarefas(const QString& path)
{
    grava(cds_Tarefas, XmlLayout::tarefas(), path);
    return true;
}

bool TapmMain::GravaXmlLogBackups(const QString& path)
{
    grava(cds_Log_Backup, XmlLayout::logBackups(), path);
    return true;
}

bool TapmMain::GravaXmlConfig(const QString& path)
{
    // Shows the failure and then passes it on, so whoever posted the record still sees the
    // exception. A refusal by exigeLegivel() takes this same route.
    try {
        grava(cdsConfig, XmlLayout::config(), path);
    } catch (const std::exception&) {
        m_dialogs.notice(QStringLiteral("Erro"), QStringLiteral("Erro na escrita do arquivo!"), platform::Dialogs::Icon::Warning);
        throw;
    }
    return true;
}

bool TapmMain::GravaXmlEmailDest(const QString& path)
{
    grava(cdsEmailDest, XmlLayout::emailDest(), path);
    return true;
}

// ------------------------------------------------------------------ readers

bool TapmMain::le(Table& table, const XmlLayout& layout, const QString& path)
{
    // Appends to whatever the table already holds, so a caller that wants a fresh copy empties it
    // first. Both kinds of failure list the path in m_ilegiveis before throwing, which blocks
    // later saves of a partly filled table over the file.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        const QString motivo = QStringLiteral("Cannot open file \"%1\". %2").arg(path, f.errorString());
        // No copy is attempted for a file that cannot even be opened, so copia stays empty.
        m_ilegiveis.insert(path, {motivo, QString()});
        throw platform::Error(motivo);
    }
    const QByteArray text = f.readAll();
    try {
        // The flag goes in by reference so that the save handlers, which run on this same object,
        // can tell a loaded record from one the user posted.
        store::readXmlText(table, layout, text, CarregandoXml);
    } catch (const std::exception& e) {
        m_ilegiveis.insert(path, {platform::errorText(e), guardaArquivoIlegivel(path)});
        throw;
    }
    // A complete read lifts the block left by an earlier failure, and saving works again.
    m_ilegiveis.remove(path);
    return true;
}

bool TapmMain::LeXmlDataBases(const QString& path)
{
    return le(cds_DataBase, XmlLayout::dataBases(), path);
}

bool TapmMain::LeXmlBackups(const QString& path)
{
    return le(cds_Backups, XmlLayout::backups(), path);
}

bool TapmMain::LeXmlTarefas(const QString& path)
{
    return le(cds_Tarefas, XmlLayout::tarefas(), path);
}

bool TapmMain::LeXmlConfig(const QString& path)
{
    return le(cdsConfig, XmlLayout::config(), path);
}

bool TapmMain::LeXmlEmailDest(const QString& path)
{
    return le(cdsEmailDest, XmlLayout::emailDest(), path);
}

// A file that could not be read is kept aside before anything can rewrite it
// from the partly filled table.
QString TapmMain::guardaArquivoIlegivel(const QString& path)
{
    // The suffix is the time to the second: a copy of Tarefas.xml made at 09:07:03 gets a name
    // ending in 090703. A second failure within that second finds the name taken and reuses the
    // copy.
    const QString copia = path + QStringLiteral(".ilegivel-") + m_clock.now().toString(QStringLiteral("yyyyMMddhhmmss"));
    if (QFile::exists(copia))
        return copia; // the same file, set aside a moment ago
    if (!QFile::copy(path, copia))
        return QString();
    // Narrows the copy to its owner, since a settings file can carry login data. The result is not
    // checked, and the copy is kept either way.
    QFile::setPermissions(copia, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    try {
        GravaLogTarefas(QStringLiteral("Arquivo ilegível preservado em ") + copia);
    } catch (const std::exception&) {
        // the caller reports the reading error itself
    }
    return copia;
}

std::optional<TapmMain::UnreadableFile> TapmMain::unreadableFile(const QString& path) const
{
    // The entry is returned by value, so the caller's copy stays valid after a reread or restart
    // removes it from the hash.
    const auto it = m_ilegiveis.constFind(path);
    if (it == m_ilegiveis.constEnd())
        return std::nullopt;
    return *it;
}

bool TapmMain::rereadFile(const QString& path)
{
    // A path that is not listed counts as read and its table is left alone, so pending edits there
    // are not lost.
    if (!m_ilegiveis.contains(path))
        return true;
    struct Leitor {
        Table& table;
        QString arquivo;
        std::function<void(const QString&)> le;
    };
    // Pairs each fixed path with its table and reader. Profile files are absent because their path
    // depends on the current database; they fall through to the end of the method.
    const Leitor leitores[] = {
        {cds_Tarefas, m_values.tarefasXml, [this](const QString& p) { LeXmlTarefas(p); }},
        {cds_DataBase, m_values.dataBasesXml, [this](const QString& p) { LeXmlDataBases(p); }},
        {cdsConfig, m_values.configXml, [this](const QString& p) { LeXmlConfig(p); }},
        {cdsEmailDest, m_values.emailDestXml, [this](const QString& p) { LeXmlEmailDest(p); }},
    };
    for (const Leitor& leitor : leitores) {
        if (leitor.arquivo != path)
            continue;
        Table& t = leitor.table;
        // The pending edit is dropped before the table is emptied, and emptying comes before
        // reading because le() appends. The path is still listed at this point, so a save set off
        // meanwhile would be refused.
        t.cancel();
        t.emptyTable();
        GravaLogTarefas(QStringLiteral("Nova leitura do arquivo ") + path);
        if (!QFileInfo::exists(path)) {
            m_ilegiveis.remove(path); // gone: nothing left to lose
        } else {
            try {
                leitor.le(path);
            } catch (const platform::IoError&) {
                throw;
            } catch (const std::exception& e) {
                GravaLogTarefas(QStringLiteral("Erro : ") + platform::errorText(e));
            }
        }
        // The hash decides the result, not the absence of an exception: a parse error was only
        // logged above, but le() has listed the path again.
        const bool lido = !m_ilegiveis.contains(path);
        // Connections are matched to profiles by position, so a new set of profiles needs them
        // rebuilt. A failure here is logged and does not change the result, since the file itself
        // was read.
        if (lido && &t == &cds_DataBase) {
            try {
                montaConexoes();
            } catch (const platform::IoError&) {
                throw;
            } catch (const std::exception& e) {
                GravaLogTarefas(QStringLiteral("Erro ao executar a leitura das configurações dos Databases : ") + platform::errorText(e));
            }
        }
        t.first();
        return lido;
    }
    // A profile file: the one of the current database profile.
    reloadBackupProfiles();
    // Only the current database's profile file was reloaded. If path belongs to another database
    // it is still listed, and the answer is false.
    return !m_ilegiveis.contains(path);
}

void TapmMain::recomecaArquivo(const QString& path)
{
    const auto it = m_ilegiveis.constFind(path);
    if (it == m_ilegiveis.constEnd())
        return;
    // Copied out first, because removing the entry invalidates the iterator.
    const QString copia = it->copia;
    m_ilegiveis.remove(path);
    GravaLogTarefas(QStringLiteral("Arquivo recomeçado pelo usuário: ") + path
                    + (copia.isEmpty() ? QString() : QStringLiteral(" (cópia ilegível em ") + copia + QLatin1Char(')')));
}

// ------------------------------------------------------------------ save rules

QString TapmMain::arquivoBackup(const QString& name) const
{
    return store::backupsFileName(m_values.backupsXml, name);
}

void TapmMain::regravaOuApaga(Table& table, const XmlLayout& layout, const QString& path)
{
    // Needed here as well as in grava(), because the deletion branch never reaches grava().
    // Deleting one of three records rewrites the file with two; deleting the last one removes the
    // file, which the next start treats as having no settings.
    exigeLegivel(path);
    if (table.recordCount() > 0)
        grava(table, layout, path);
    else
        QFile::remove(path); // a failed deletion is ignored
}

void TapmMain::instalaRegrasDeGravacao()
{
    // One row per table with a fixed file. The handlers keep the layout pointer for as long as the
    // table lives, so the XmlLayout accessors must return references to lasting objects, not
    // temporaries.
    struct Regra
    {
        Table* table;
        const XmlLayout* layout;
        QString path;
        QString linha;
        bool (TapmMain::*writer)(const QString&);
    };
    const Regra regras[] = {
        {&cds_DataBase, &XmlLayout::dataBases(), m_values.dataBasesXml, QStringLiteral("Salvou Finalização do Database"),
         &TapmMain::GravaXmlDataBases},
        {&cds_Tarefas, &XmlLayout::tarefas(), m_values.tarefasXml, QStringLiteral("Salvou Finalização de tarefas"),
         &TapmMain::GravaXmlTarefas},
        {&cds_Log_Backup, &XmlLayout::logBackups(), m_values.logBackupsXml, QStringLiteral("Salvou Finalização do Log de Backup"),
         &TapmMain::GravaXmlLogBackups},
        {&cdsConfig, &XmlLayout::config(), m_values.configXml, QStringLiteral("Salvou Finalização do Config Backup"),
         &TapmMain::GravaXmlConfig},
        {&cdsEmailDest, &XmlLayout::emailDest(), m_values.emailDestXml, QStringLiteral("Salvou Finalização dos Emails"),
         &TapmMain::GravaXmlEmailDest},
    };
    // Each handler captures its own copy of the row, since the array is gone when this method
    // returns. During a load the writing is skipped, but the log line is still written for each
    // posted record.
    for (const Regra& r : regras) {
        r.table->afterPost.add([this, r](Table&) {
            if (!CarregandoXml)
                (this->*r.writer)(r.path);
            GravaLogTarefas(r.linha);
        });
        r.table->afterDelete.add([this, r](Table& t) { regravaOuApaga(t, *r.layout, r.path); });
    }

    cds_Backups.afterPost.add([this](Table& t) {
        // The path is worked out at each save from the posted record's NAME, as every database has
        // its own profile file. Nothing is written unless is_Write_Xml has been raised; it starts
        // as false.
        if (!CarregandoXml && is_Write_Xml)
            GravaXmlBackups(arquivoBackup(t.asText(store::fields::NAME)));
        GravaLogTarefas(QStringLiteral("Salvou Finalização do Backup"));
    });
}

// ------------------------------------------------------------------ start-up

void TapmMain::CarregaConfiguracoes()
{
    const QString naoExiste = QStringLiteral("Não existe o arquivo ");

    // Config.xml and Email_Dest.xml share their two lines.
    const std::pair<QString, bool (TapmMain::*)(const QString&)> emails[] = {
        {m_values.configXml, &TapmMain::LeXmlConfig},
        {m_values.emailDestXml, &TapmMain::LeXmlEmailDest},
    };
    // A file that fails to parse is logged and the next one is still tried. IoError is rethrown
    // instead, here and in the blocks below, because the log writer itself throws it and logging
    // it would fail again.
    for (const auto& [path, reader] : emails) {
        if (!QFileInfo::exists(path)) {
            GravaLogTarefas(naoExiste + path);
            continue;
        }
        GravaLogTarefas(QStringLiteral("Inicializa a leitura das configurações do email"));
        try {
            (this->*reader)(path);
            GravaLogTarefas(QStringLiteral("Finaliza a leitura das configurações do email"));
        } catch (const platform::IoError&) {
            throw;
        } catch (const std::exception& e) {
            GravaLogTarefas(QStringLiteral("Erro : ") + platform::errorText(e));
        }
    }

    if (QFileInfo::exists(m_values.tarefasXml)) {
        GravaLogTarefas(QStringLiteral("Inicializa a leitura das configurações das Tarefa"));
        try {
            LeXmlTarefas(m_values.tarefasXml);
        } catch (const platform::IoError&) {
            throw;
        } catch (const std::exception& e) {
            GravaLogTarefas(QStringLiteral("Erro ao executar a leitura das configurações das Tarefas : ") + platform::errorText(e));
        }
        // Reached after a logged error too, so this line in the log does not prove that the tasks
        // were read.
        GravaLogTarefas(QStringLiteral("Finaliza a leitura das configurações das Tarefa"));
    } else {
        GravaLogTarefas(naoExiste + m_values.tarefasXml);
    }

    if (!QFileInfo::exists(m_values.dataBasesXml)) {
        GravaLogTarefas(naoExiste + m_values.dataBasesXml);
        return;
    }
    GravaLogTarefas(QStringLiteral("Inicializa a leitura das configurações dos Databases"));
    try {
        // Connections are built only from a complete read; a parse error jumps to the handler
        // below and leaves them unbuilt.
        if (LeXmlDataBases(m_values.dataBasesXml))
            montaConexoes();
        GravaLogTarefas(QStringLiteral("Finaliza a leitura das configurações dos Databases"));
    } catch (const platform::IoError&) {
        throw;
    } catch (const std::exception& e) {
        GravaLogTarefas(QStringLiteral("Erro ao executar a leitura das configurações dos Databases : ") + platform::errorText(e));
    }
}

void TapmMain::montaConexoes()
{
    // Walks the table from its first record, numbering from 1. The same numbering is used when a
    // profile is saved, where recNo() picks the connection, so the two must agree. The cursor ends
    // on the first record, not where the caller had it.
    int n = 0;
    for (cds_DataBase.first(); !cds_DataBase.eof(); cds_DataBase.next()) {
        // Profiles past the last slot stay in the table without a connection. With the 98 slots
        // named in the message, records 99 and 100 would each log a line and be skipped.
        if (++n > db::ConexoesPerfil::SlotsPerfis) {
            GravaLogTarefas(QStringLiteral("Database ") + cds_DataBase.asText(store::fields::NAME)
                            + QStringLiteral(" sem conexão: a tabela de conexões comporta 98 perfis"));
            continue;
        }
        db::ConfiguraConexao(ConexoesPerfil.create(n), store::readDatabaseProfile(cds_DataBase), n);
    }
    cds_DataBase.first();
}

void TapmMain::reloadBackupProfiles()
{
    // Emptying the table would post a pending insert or edit to the profile file.
    cds_Backups.cancel();
    QString arquivo;
    // arquivoBackup() throws when the database NAME is not an identifier; the reload then ends
    // with a log line and the table's records stay.
    try {
        arquivo = arquivoBackup(cds_DataBase.asText(store::fields::NAME));
    } catch (const std::exception& e) {
        GravaLogTarefas(QStringLiteral("Erro : ") + platform::errorText(e));
        return;
    }
    // A table closed by a disconnection would otherwise refuse every editor action.
    if (!cds_Backups.isActive())
        cds_Backups.open();
    if (!QFileInfo::exists(arquivo)) {
        m_ilegiveis.remove(arquivo); // gone: nothing left to lose
        GravaLogTarefas(QStringLiteral("Não existe o arquivo ") + arquivo);
        return;
    }
    GravaLogTarefas(QStringLiteral("Inicializa a leitura das configurações do backup"));
    try {
        // Emptied whole, not only the records the filter shows: they would
        // otherwise come back as duplicates beside the ones read.
        cds_Backups.setFiltered(false);
        cds_Backups.first();
        while (!cds_Backups.isEmpty()) {
            // Lowered before each removal rather than once, so a delete handler that raises it
            // again cannot affect the next record.
            deleta_arquivo = false;
            cds_Backups.remove();
        }
        LeXmlBackups(arquivo);
        GravaLogTarefas(QStringLiteral("Finaliza a leitura das configurações do backup"));
    } catch (const platform::IoError&) {
        throw;
    } catch (const std::exception& e) {
        GravaLogTarefas(QStringLiteral("Erro : ") + platform::errorText(e));
    }
}

} // namespace datamodule
