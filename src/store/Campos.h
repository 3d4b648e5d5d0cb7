/*
 * Holds shared constants for the field names of the settings tables, grouped by table, so that
 * code reading a field and code writing it use the same string. A constant carries neither the
 * type of its field nor its table, so using one on the wrong table still compiles. A name that
 * occurs in two tables is defined once, in the group where it comes first. Being inline, each
 * constant is one object however many source files include the header.
 */
#pragma once
// The field names of the settings tables, written once: a misspelt name is
// then a compile error instead of a failure when the line runs. The constant
// is the field name itself; the two recipient fields, whose names begin with
// an underscore and a capital (reserved in C++), are EMAIL_DEST and TIPO_DEST.
#include <QString>

namespace store::campos {

// cds_DataBase (DataBases.xml)
inline const QString NAME = QStringLiteral("NAME"); // also cds_Backups
// Differs from PASSWORD of cds_Backups by the underscore alone; swapping the two compiles, but
// asks a table for the other's field.
inline const QString PASS_WORD = QStringLiteral("PASS_WORD");
inline const QString PROTOCOLO = QStringLiteral("PROTOCOLO");
inline const QString VERSION = QStringLiteral("VERSION");
inline const QString PATH_DATABASE = QStringLiteral("PATH_DATABASE");
inline const QString PATH_LIBRARY = QStringLiteral("PATH_LIBRARY");
inline const QString SERVIDOR = QStringLiteral("SERVIDOR");
inline const QString PAGE_SIZE = QStringLiteral("PAGE_SIZE");
inline const QString USER_NAME = QStringLiteral("USER_NAME");
inline const QString CHARACTER_SET = QStringLiteral("CHARACTER_SET");
inline const QString ROLE = QStringLiteral("ROLE");
inline const QString SWEEP_INTERVAL = QStringLiteral("SWEEP_INTERVAL");

// cds_Backups (the profile file of a database)
inline const QString PATH_BACKUP = QStringLiteral("PATH_BACKUP");
inline const QString IGNORE_CHECKSUM = QStringLiteral("IGNORE_CHECKSUM");
inline const QString IGNORE_TRANS_LIMBO = QStringLiteral("IGNORE_TRANS_LIMBO");
inline const QString METADATA_ONLY = QStringLiteral("METADATA_ONLY");
inline const QString GARBAGE_COLLECTION = QStringLiteral("GARBAGE_COLLECTION");
inline const QString OLD_METADATA = QStringLiteral("OLD_METADATA");
inline const QString CONVERT_TABLE = QStringLiteral("CONVERT_TABLE");
inline const QString DEACTIVATE_INDEX = QStringLiteral("DEACTIVATE_INDEX");
inline const QString DONT_SHADOW = QStringLiteral("DONT_SHADOW");
inline const QString DONT_ENFORCE = QStringLiteral("DONT_ENFORCE");
inline const QString COMMIT = QStringLiteral("COMMIT");
inline const QString REPLACE = QStringLiteral("REPLACE");
inline const QString FORMAT = QStringLiteral("FORMAT");
inline const QString IS_COMPACT = QStringLiteral("IS_COMPACT");
inline const QString QTDE_HISTORICO = QStringLiteral("QTDE_HISTORICO");
inline const QString IS_TEST_RESTORE = QStringLiteral("IS_TEST_RESTORE");
// Begins with the whole of PATH_BACKUP, so a text replacement of the shorter name changes this one
// too.
inline const QString PATH_BACKUP_COPIA = QStringLiteral("PATH_BACKUP_COPIA");
// This table has USER and PASSWORD where cds_DataBase has USER_NAME and PASS_WORD, so code that
// handles both must choose the constant by table.
inline const QString USER = QStringLiteral("USER");
inline const QString PASSWORD = QStringLiteral("PASSWORD");

// cds_Tarefas (Tarefas.xml)
inline const QString ID_TAREFA = QStringLiteral("ID_TAREFA");
inline const QString TAREFA = QStringLiteral("TAREFA");
inline const QString PERIODICIDADE = QStringLiteral("PERIODICIDADE");
inline const QString SEMANA_MES = QStringLiteral("SEMANA_MES");
inline const QString SEGUNDA = QStringLiteral("SEGUNDA");
inline const QString TERCA = QStringLiteral("TERCA");
inline const QString QUARTA = QStringLiteral("QUARTA");
inline const QString QUINTA = QStringLiteral("QUINTA");
inline const QString SEXTA = QStringLiteral("SEXTA");
inline const QString SABADO = QStringLiteral("SABADO");
inline const QString DOMINGO = QStringLiteral("DOMINGO");
inline const QString DIA_MES = QStringLiteral("DIA_MES");
inline const QString FREQUENCIA_DIA = QStringLiteral("FREQUENCIA_DIA");
inline const QString HORARIO = QStringLiteral("HORARIO");
inline const QString INTERVALO_HORA = QStringLiteral("INTERVALO_HORA");
inline const QString HORA_INI = QStringLiteral("HORA_INI");
inline const QString HORA_FIN = QStringLiteral("HORA_FIN");
inline const QString DATABASE_NAME = QStringLiteral("DATABASE_NAME"); // also cds_Log_Backup
inline const QString DT_HR_ULT_TAREFA = QStringLiteral("DT_HR_ULT_TAREFA");
// Two tables depend on this string: renaming the field in one of them needs a second constant, or
// lookups in the other change as well.
inline const QString STATUS = QStringLiteral("STATUS"); // also cds_Log_Backup
// A separate field beside ID_TAREFA and TAREFA of the same table; the three are not
// interchangeable.
inline const QString ID = QStringLiteral("ID");
// Spelt QTD here but QTDE in QTDE_HISTORICO; the spelling is part of the field name and must not
// be evened out.
inline const QString QTD_ERROS_TENTATIVAS = QStringLiteral("QTD_ERROS_TENTATIVAS");
inline const QString QTD_TENTATIVAS = QStringLiteral("QTD_TENTATIVAS");

// cds_Log_Backup (Log_Backups.xml)
inline const QString BACKUP_NAME = QStringLiteral("BACKUP_NAME");
// DT_BACKUP and HR_BACKUP are two fields, whereas cds_Tarefas has the single DT_HR_ULT_TAREFA.
inline const QString DT_BACKUP = QStringLiteral("DT_BACKUP");
inline const QString HR_BACKUP = QStringLiteral("HR_BACKUP");
inline const QString VERBOSE_FILE = QStringLiteral("VERBOSE_FILE");
inline const QString MSG_BACKUP = QStringLiteral("MSG_BACKUP");

// cdsConfig (Config.xml)
inline const QString EMPRESA = QStringLiteral("EMPRESA");
inline const QString EMAIL = QStringLiteral("EMAIL");
inline const QString SENHA_EMAIL = QStringLiteral("SENHA_EMAIL");
inline const QString SMTP = QStringLiteral("SMTP");
inline const QString PORTA = QStringLiteral("PORTA");
// The namespace keeps this apart from the OpenSSL type of the same name; a using directive for
// campos beside its headers would make the bare name ambiguous.
inline const QString SSL = QStringLiteral("SSL");
inline const QString ATIVO_ENVIO = QStringLiteral("ATIVO_ENVIO");
inline const QString AUTENTICACAO = QStringLiteral("AUTENTICACAO");

// cdsEmailDest (Email_Dest.xml)
inline const QString EMAIL_DEST = QStringLiteral("_Email");
// Constant and string differ here, so a search of the data must look for "_Tipo", in mixed case
// unlike the names of the other tables.
inline const QString TIPO_DEST = QStringLiteral("_Tipo");

} // namespace store::campos
