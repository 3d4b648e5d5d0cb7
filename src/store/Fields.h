#pragma once
// The field names of the settings tables, written once: a misspelt name is
// then a compile error instead of a failure when the line runs. The constant
// is the field name itself; the two recipient fields, whose names begin with
// an underscore and a capital (reserved in C++), are EMAIL_DEST and TIPO_DEST.
// The constants are constant-initialized, so a static initializer anywhere
// (a layout built before main) never sees them empty.
#include <QString>

namespace store {

// A field name as a literal: converted to the QString that the tables take
// without copying the text.
class FieldName
{
public:
    template <qsizetype N>
    constexpr FieldName(const char16_t (&text)[N])
        : m_text(text)
        , m_size(N - 1)
    {
    }
    operator QString() const { return QString::fromRawData(reinterpret_cast<const QChar*>(m_text), m_size); }
    QString toString() const { return *this; }

private:
    const char16_t* m_text;
    qsizetype m_size;
};

} // namespace store

namespace store::fields {

// cds_DataBase (DataBases.xml)
inline constexpr FieldName NAME = u"NAME"; // also cds_Backups
inline constexpr FieldName PASS_WORD = u"PASS_WORD";
inline constexpr FieldName PROTOCOLO = u"PROTOCOLO";
inline constexpr FieldName VERSION = u"VERSION";
inline constexpr FieldName PATH_DATABASE = u"PATH_DATABASE";
inline constexpr FieldName PATH_LIBRARY = u"PATH_LIBRARY";
inline constexpr FieldName SERVIDOR = u"SERVIDOR";
inline constexpr FieldName PAGE_SIZE = u"PAGE_SIZE";
inline constexpr FieldName USER_NAME = u"USER_NAME";
inline constexpr FieldName CHARACTER_SET = u"CHARACTER_SET";
inline constexpr FieldName ROLE = u"ROLE";
inline constexpr FieldName SWEEP_INTERVAL = u"SWEEP_INTERVAL";

// cds_Backups (the profile file of a database)
inline constexpr FieldName PATH_BACKUP = u"PATH_BACKUP";
inline constexpr FieldName IGNORE_CHECKSUM = u"IGNORE_CHECKSUM";
inline constexpr FieldName IGNORE_TRANS_LIMBO = u"IGNORE_TRANS_LIMBO";
inline constexpr FieldName METADATA_ONLY = u"METADATA_ONLY";
inline constexpr FieldName GARBAGE_COLLECTION = u"GARBAGE_COLLECTION";
inline constexpr FieldName OLD_METADATA = u"OLD_METADATA";
inline constexpr FieldName CONVERT_TABLE = u"CONVERT_TABLE";
inline constexpr FieldName DEACTIVATE_INDEX = u"DEACTIVATE_INDEX";
inline constexpr FieldName DONT_SHADOW = u"DONT_SHADOW";
inline constexpr FieldName DONT_ENFORCE = u"DONT_ENFORCE";
inline constexpr FieldName COMMIT = u"COMMIT";
inline constexpr FieldName REPLACE = u"REPLACE";
inline constexpr FieldName FORMAT = u"FORMAT";
inline constexpr FieldName IS_COMPACT = u"IS_COMPACT";
inline constexpr FieldName QTDE_HISTORICO = u"QTDE_HISTORICO";
inline constexpr FieldName IS_TEST_RESTORE = u"IS_TEST_RESTORE";
inline constexpr FieldName PATH_BACKUP_COPIA = u"PATH_BACKUP_COPIA";
inline constexpr FieldName USER = u"USER";
inline constexpr FieldName PASSWORD = u"PASSWORD";

// cds_Tarefas (Tarefas.xml)
inline constexpr FieldName ID_TAREFA = u"ID_TAREFA";
inline constexpr FieldName TAREFA = u"TAREFA";
inline constexpr FieldName PERIODICIDADE = u"PERIODICIDADE";
inline constexpr FieldName SEMANA_MES = u"SEMANA_MES";
inline constexpr FieldName SEGUNDA = u"SEGUNDA";
inline constexpr FieldName TERCA = u"TERCA";
inline constexpr FieldName QUARTA = u"QUARTA";
inline constexpr FieldName QUINTA = u"QUINTA";
inline constexpr FieldName SEXTA = u"SEXTA";
inline constexpr FieldName SABADO = u"SABADO";
inline constexpr FieldName DOMINGO = u"DOMINGO";
inline constexpr FieldName DIA_MES = u"DIA_MES";
inline constexpr FieldName FREQUENCIA_DIA = u"FREQUENCIA_DIA";
inline constexpr FieldName HORARIO = u"HORARIO";
inline constexpr FieldName INTERVALO_HORA = u"INTERVALO_HORA";
inline constexpr FieldName HORA_INI = u"HORA_INI";
inline constexpr FieldName HORA_FIN = u"HORA_FIN";
inline constexpr FieldName DATABASE_NAME = u"DATABASE_NAME"; // also cds_Log_Backup
inline constexpr FieldName DT_HR_ULT_TAREFA = u"DT_HR_ULT_TAREFA";
inline constexpr FieldName STATUS = u"STATUS"; // also cds_Log_Backup
inline constexpr FieldName ID = u"ID";
inline constexpr FieldName QTD_ERROS_TENTATIVAS = u"QTD_ERROS_TENTATIVAS";
inline constexpr FieldName QTD_TENTATIVAS = u"QTD_TENTATIVAS";

// cds_Log_Backup (Log_Backups.xml)
inline constexpr FieldName BACKUP_NAME = u"BACKUP_NAME";
inline constexpr FieldName DT_BACKUP = u"DT_BACKUP";
inline constexpr FieldName HR_BACKUP = u"HR_BACKUP";
inline constexpr FieldName VERBOSE_FILE = u"VERBOSE_FILE";
inline constexpr FieldName MSG_BACKUP = u"MSG_BACKUP";

// cdsConfig (Config.xml)
inline constexpr FieldName EMPRESA = u"EMPRESA";
inline constexpr FieldName EMAIL = u"EMAIL";
inline constexpr FieldName SENHA_EMAIL = u"SENHA_EMAIL";
inline constexpr FieldName SMTP = u"SMTP";
inline constexpr FieldName PORTA = u"PORTA";
inline constexpr FieldName SSL = u"SSL";
inline constexpr FieldName ATIVO_ENVIO = u"ATIVO_ENVIO";
inline constexpr FieldName AUTENTICACAO = u"AUTENTICACAO";

// cdsEmailDest (Email_Dest.xml)
inline constexpr FieldName EMAIL_DEST = u"_Email";
inline constexpr FieldName TIPO_DEST = u"_Tipo";

} // namespace store::fields
