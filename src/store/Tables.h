#pragma once
// The six settings tables with their fields and new-record defaults.
#include "Table.h"
#include "platform/Clock.h"

namespace store {

class Tables
{
public:
    Tables(const platform::Formats* formats, const platform::Clock* clock);

    Table cds_DataBase;
    Table cds_Backups;
    Table cds_Tarefas;
    Table cds_Log_Backup;
    Table cdsConfig;
    Table cdsEmailDest;

    static QList<FieldDef> dataBaseFields();
    static QList<FieldDef> backupsFields();
    static QList<FieldDef> tasksFields();
    static QList<FieldDef> logBackupFields();
    static QList<FieldDef> configFields();
    static QList<FieldDef> emailDestFields();

private:
    const platform::Clock* m_clock;
};

} // namespace store
