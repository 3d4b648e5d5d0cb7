#pragma once
// The rules of the backup profile editor "Backups", free of widgets: the editor
// flags each action sets, the table closed and reopened after a deletion, and the
// deletion of the profile file, which the user confirms first. The panel mirrors
// its actions onto these.
#include "store/Table.h"

namespace datamodule {
class TapmMain;
}

namespace backupui {

class EditorBackupRules
{
public:
    // Listens to the deletions of cds_Backups for as long as it lives.
    explicit EditorBackupRules(datamodule::TapmMain& dm);
    ~EditorBackupRules();
    EditorBackupRules(const EditorBackupRules&) = delete;
    EditorBackupRules& operator=(const EditorBackupRules&) = delete;

    // Each action lets the profile file be written (is_Write_Xml) before it acts.
    void act_bkp_InserirExecute();
    void act_bkp_AlterarExecute();
    void act_bkp_SalvarExecute();
    void act_bkp_CancelarExecute();
    // Asks, deletes the current profile and its file, then closes and reopens the table.
    void act_bkp_ExcluirExecute();

    // Why the copy folder ("Copiar Backup para:") cannot be saved: the write test
    // fails there. Empty when it can, and for no copy folder.
    static QString copyFolderRefusal(const QString& folder);

private:
    // The user's deletion (deleta_arquivo) asks and remembers the profile file; a refill
    // of the table deletes silently and keeps the file.
    bool antesDeExcluir(store::Table& t);
    void depoisDeExcluir();
    // The table action with the profile file allowed to be written.
    void escrevendo(void (store::Table::*acao)());

    datamodule::TapmMain& m_dm;
    store::TableEvent<bool>::Handle m_antes = 0;
    store::TableEvent<void>::Handle m_depois = 0;
};

} // namespace backupui