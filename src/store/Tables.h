/*
 * Holds the tables together in one object because their new-record listeners read across them,
 * from database to backup to log.
 */
#pragma once
// The six settings tables with their fields and new-record defaults.
#include "Table.h"
#include "platform/Clock.h"

namespace store {

class Tables
{
public:
    Tables(const zvk::Formats* formats, const zvk::Clock* clock);

    Table cds_DataBase;
    Table cds_Backups;
    Table cds_Tarefas;
    Table cds_Log_Backup;
    Table cdsConfig;
    Table cdsEmailDest;

    static QList<FieldDef> camposDataBase();
    static QList<FieldDef> camposBackups();
    static QList<FieldDef> camposTarefas();
    static QList<FieldDef> camposLogBackup();
    static QList<FieldDef> camposConfig();
    static QList<FieldDef> camposEmailDest();

private:
    // Not owned; read at each new task or log record, so it must outlive them.
    const zvk::Clock* m_clock;
};

} // namespace store
