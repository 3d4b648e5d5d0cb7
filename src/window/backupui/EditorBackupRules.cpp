/*
 * Registers two listeners on the backups table and turns the editor's actions into table calls,
 * with flags on the data module telling the listeners who is acting. A deletion runs in two
 * halves: the listener before it asks the user and leaves the profile file's path in
 * nome_arquivo_del, and the one after it removes that file.
 */
#include "EditorBackupRules.h"

#include "TestaEscritaPasta.h"

#include "window/datamodule/TapmMain.h"
#include "store/Fields.h"

#include <QFile>

namespace backupui {

EditorBackupRules::EditorBackupRules(datamodule::TapmMain& dm)
    : m_dm(dm)
{
    // The lambdas capture this, so the handles are kept for the destructor to take both listeners
    // off; otherwise the table would call into a destroyed object.
    m_antes = dm.cds_Backups.beforeDelete.add([this](store::Table& t) { return antesDeExcluir(t); });
    m_depois = dm.cds_Backups.afterDelete.add([this](store::Table&) { depoisDeExcluir(); });
}

EditorBackupRules::~EditorBackupRules()
{
    m_dm.cds_Backups.beforeDelete.remove(m_antes);
    m_dm.cds_Backups.afterDelete.remove(m_depois);
}

bool EditorBackupRules::antesDeExcluir(store::Table& t)
{
    if (!m_dm.deleta_arquivo)
        return true; // the data module empties the table for a refill
    m_dm.nome_arquivo_del.clear();
    // The path comes from the NAME in cds_DataBase, while the question below names the backup
    // record in t.
    m_dm.nome_arquivo_del = m_dm.arquivoBackup(m_dm.cds_DataBase.asText(store::fields::NAME));
    if (m_dm.dialogs().question(QStringLiteral("Confirmação"),
                                QStringLiteral("Deseja excluir o backup ") + t.asText(store::fields::NAME) + QLatin1Char('?')))
        return true;
    // A refusal also forgets the path, so that no later step finds a file to delete.
    m_dm.nome_arquivo_del.clear();
    return false;
}

void EditorBackupRules::depoisDeExcluir()
{
    // A profile file that could not be read is never deleted on its behalf.
    if (m_dm.deleta_arquivo && !m_dm.nome_arquivo_del.isEmpty() && !m_dm.unreadableFile(m_dm.nome_arquivo_del))
        QFile::remove(m_dm.nome_arquivo_del); // a failed deletion is ignored
}

void EditorBackupRules::escrevendo(void (store::Table::*acao)())
{
    // Raised first, so that it already holds while the table action runs.
    m_dm.is_Write_Xml = true;
    (m_dm.cds_Backups.*acao)();
}

void EditorBackupRules::act_bkp_InserirExecute()
{
    escrevendo(&store::Table::append);
}

void EditorBackupRules::act_bkp_AlterarExecute()
{
    escrevendo(&store::Table::edit);
}

void EditorBackupRules::act_bkp_SalvarExecute()
{
    escrevendo(&store::Table::post);
}

void EditorBackupRules::act_bkp_CancelarExecute()
{
    escrevendo(&store::Table::cancel);
}

void EditorBackupRules::act_bkp_ExcluirExecute()
{
    m_dm.is_Write_Xml = true;
    // Must be set before remove(), since antesDeExcluir() takes a deletion without it for a refill
    // and asks nothing.
    m_dm.deleta_arquivo = true;
    m_dm.cds_Backups.remove();
    m_dm.cds_Backups.close();
    m_dm.cds_Backups.open();
}

QString EditorBackupRules::copyFolderRefusal(const QString& folder)
{
    // A folder of blanks counts as no folder and never reaches the write test.
    const QString f = folder.trimmed();
    if (f.isEmpty() || TestaEscritaPasta(f))
        return {};
    return QStringLiteral("A pasta \"%1\" de \"Copiar Backup para:\" não pode ser gravada (o teste de escrita falhou): "
                          "as cópias do backup falhariam. Escolha outra pasta ou deixe o campo em branco.")
        .arg(f);
}

} // namespace backupui
