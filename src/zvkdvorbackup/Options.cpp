/*
 * Turns the command line into an Options value and makes the --help text and the manual's entries
 * from the same table. Each table row joins an option's names, its rule for taking a value, the
 * function that stores it and its two texts, so an option is added or changed in one place. parse
 * walks the words, finds the row with findOption and calls its function; rules that involve
 * several options are checked once all words are read. Problems travel back as a message to show,
 * and an empty string means success.
 */
#include "Options.h"

#include "Platform.h"
#include "schedule/Schedule.h"

#include <QTimeZone>

#include <iterator>

namespace zvkdvorbackup {

namespace {

// Ends with the heading of the option list, because helpText puts this text first and joins the
// options' entries below it with newlines. A command added to the table needs its usage line
// written here by hand.
const char* const kUsage = R"(Uso:
  zvkdvorbackup [--data-folder PASTA] [--retry-pause SEGUNDOS] [--metrics-folder PASTA]
      Executa o serviço de backup em primeiro plano (como o systemd o inicia):
      cada tarefa de Tarefas.xml roda quando vence; as alterações gravadas pela
      janela valem sem reiniciar. SIGTERM encerra o serviço. Grava as métricas
      para o node_exporter ao iniciar, após cada execução e a cada 15 minutos.
  zvkdvorbackup --list [--from "aaaa-MM-dd HH:mm"]
  zvkdvorbackup --run ID
  zvkdvorbackup --status [--json]
  zvkdvorbackup --restore ARQUIVO --database NOME --to CAMINHO [--identity ARQUIVO]
  zvkdvorbackup --verify [NAME]
  zvkdvorbackup [opção] --help

Opções:)";

// Read as a wall time first: one skipped by a clock change means the first
// minute after the gap, as for the schedule.
QString takeFrom(Options& o, const QString& v)
{
    const QString text = v.trimmed();
    // The text is cut at its first space: "2026-05-03 08:00" gives the date "2026-05-03" and the
    // time "08:00". A date alone leaves the time empty, which is invalid, so the time may not be
    // left out.
    const QDate date = QDate::fromString(text.section(QLatin1Char(' '), 0, 0), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(text.section(QLatin1Char(' '), 1), QStringLiteral("HH:mm"));
    if (!date.isValid() || !time.isValid())
        return QStringLiteral("Momento inválido em --from: \"%1\" (esperado \"aaaa-MM-dd HH:mm\")").arg(v);
    const schedule::Calendar calendar(QTimeZone::systemTimeZone());
    // UTC serves only to number the wall clock's digits, without any zone rule: 1970-01-02 08:00
    // becomes 86400 + 28800 = 115200, whatever the local zone. This is not yet a moment in time;
    // instantOf turns it into one by the system zone's rules. Building a local QDateTime directly
    // would let Qt decide what a skipped hour means, and that could differ from the schedule.
    const qint64 wall = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
    o.from = QDateTime::fromSecsSinceEpoch(calendar.instantOf(wall), QTimeZone::systemTimeZone());
    return {};
}

QString takeValue(std::optional<QString>& field, const char* name, const std::optional<QString>& v)
{
    // No value at all (the option was the last word) and an empty one ("--to=") get the same
    // answer. The field is left untouched then, so a later test of whether it is set tells truly
    // whether a usable value came.
    if (!v || v->isEmpty())
        return QStringLiteral("%1 pede um valor").arg(QLatin1String(name));
    field = v;
    return {};
}

// In the order of --help; the manual's entries follow the same order.
const OptionDeclaration kOptions[] = {
    {"--list", nullptr, "", Takes::Nothing,
     [](Options& o, const std::optional<QString>&) { o.list = true; return QString(); },
     R"(  --list                 Uma linha por tarefa de Tarefas.xml, na ordem do arquivo:
                         ID, DATABASE_NAME e a próxima execução a partir do momento
                         de --from (padrão: agora) como "aaaa-MM-dd HH:mm", ou "-"
                         quando nunca executa; separados por tabulação. Saída 0.)",
     R"m(\fB\-\-list\fR [\fB\-\-from\fR \fI\(dqyyyy-MM-dd HH:mm\(dq\fR]
Print one line per task of
.IR Tarefas.xml ,
in file order: the task's ID, its database name and its next run at or after
the given moment (default: now) as
.IR "yyyy-MM-dd HH:mm" ,
or
.B \-
when it never runs, separated by tabs.)m"},
    {"--from", nullptr, R"(MOMENTO)", Takes::Value,
     [](Options& o, const std::optional<QString>& v) {
         // Only a missing value is caught here. An empty one goes on to takeFrom, where it fails
         // as an invalid date and gets the message that quotes what was typed.
         if (!v)
             return QStringLiteral("--from pede um momento \"aaaa-MM-dd HH:mm\"");
         return takeFrom(o, *v);
     },
     R"(  --from MOMENTO         Momento inicial de --list, "aaaa-MM-dd HH:mm" (hora local).)",
     nullptr},
    {"--run", nullptr, R"(ID)", Takes::Value,
     [](Options& o, const std::optional<QString>& v) {
         if (!v || v->isEmpty())
             return QStringLiteral("--run pede o ID de uma tarefa");
         // Kept as typed, without checking its form: an ID and the "@N" form are both plain text
         // at this point, and whether such a task exists is not known while parsing.
         o.run = v;
         return QString();
     },
     R"(  --run ID               Executa agora a tarefa ID com suas tentativas, cópia,
                         histórico e avisos, mostrando as linhas do log de
                         atividades. ID é o TAREFA_ID como escrito no arquivo; @N
                         designa a N-ésima tarefa do arquivo. Para quem não é
                         root, com o serviço ativo, a execução é feita pelo
                         serviço, com os direitos dele, e as linhas vêm dele.
                         Saída 0 sucesso, 1 falha, 2 tarefa inexistente,
                         configurações ilegíveis ou usuário sem permissão de
                         escrita nas pastas da execução (nada é registrado).)",
     R"m(.BI \-\-run " ID"
Run task
.I ID
now, in the foreground, with its attempts, copy, retention, history and
notices, printing the activity log lines as they come.
For a user other than root, when the service answers, the service runs it
with its own rights and its lines come back from it; in the user's own
process a backup or copy folder or a file of the data folder that the user
may not write is said before anything runs, and nothing is recorded (exit 2).
Tasks are named by their ID as written in the file; where IDs repeat or are
missing,
.BI @ N
names the
.IR N -th
task of the file.)m"},
    {"--status", nullptr, "", Takes::Nothing,
     [](Options& o, const std::optional<QString>&) { o.status = true; return QString(); },
     R"(  --status               Por tarefa de Tarefas.xml: a última execução (momento,
                         resultado, tamanho, duração), a próxima execução e a
                         última verificação, em colunas alinhadas. Lê os arquivos
                         da pasta de dados: vale com o serviço parado. Saída 0, ou
                         1 quando a última execução de alguma tarefa falhou.)",
     R"m(\fB\-\-status\fR [\fB\-\-json\fR]
Print, per task of
.IR Tarefas.xml ,
its last run (moment, outcome, size, duration), its next run and the last
verification of its profile, in aligned columns, from the files of the data
folder: it works whether the service runs or not.
Each task's figures come from its own runs, as every run (of the service,
.BR \-\-run ,
the window's) records its end in the service's state file.
With
.B \-\-json
the same as one JSON object for scripts:
.RS
.PP
.nf
{"tarefas": [{"id": "1", "banco": "ERP",
  "ultimaExecucao": {"momento": "2026\-05\-03T08:00:41\-03:00",
    "sucesso": true, "mensagem": "...", "duracaoSegundos": 41.2,
    "tamanhoBytes": 123456, "tentativas": 1},
  "ultimoSucesso": "2026\-05\-03T08:00:41\-03:00",
  "proximaExecucao": "2026\-05\-04T08:00:00\-03:00",
  "ultimaVerificacao": {"momento": "...", "sucesso": true,
    "arquivosAlterados": 0, "arquivosAusentes": 0}}],
 "falhou": false}
.fi
.PP
.RE
Moments are ISO 8601 with the offset; a value that is not known is
.BR null ,
and so are
.B ultimaExecucao
and
.B ultimaVerificacao
when there is none.)m"},
    {"--json", nullptr, "", Takes::Nothing,
     [](Options& o, const std::optional<QString>&) { o.json = true; return QString(); },
     R"(  --json                 Com --status, a mesma informação em JSON:
                         {"tarefas": [{"id", "banco", "ultimaExecucao": {"momento",
                         "sucesso", "mensagem", "duracaoSegundos", "tamanhoBytes",
                         "tentativas"} ou null, "ultimoSucesso", "proximaExecucao",
                         "ultimaVerificacao": {"momento", "sucesso",
                         "arquivosAlterados", "arquivosAusentes"} ou null}],
                         "falhou": true|false}; momentos ISO 8601 com o fuso,
                         null quando desconhecidos.)",
     nullptr},
    {"--metrics-folder", nullptr, R"(PASTA)", Takes::Value,
     [](Options& o, const std::optional<QString>& v) {
         if (!v || v->isEmpty())
             return QStringLiteral("--metrics-folder pede uma pasta");
         // A plain string and not an optional: "not given" is whatever Options holds before
         // parsing. That is why an empty value is refused above instead of being stored.
         o.metricsFolder = *v;
         return QString();
     },
     R"(  --metrics-folder PASTA Pasta das métricas para o coletor textfile do node_exporter
                         (padrão: "pastaMetricas" de Configuracoes_Proprias.json,
                         senão /var/lib/zvkdvorbackup, a pasta do serviço, ligada à
                         do node_exporter pelo pacote). Nada é gravado quando a
                         pasta não existe.)",
     R"m(.BI \-\-metrics\-folder " FOLDER"
Write the metrics into
.I FOLDER
instead of the folder of the setting
.B pastaMetricas
of
.I Configuracoes_Proprias.json
in the data folder (default
.IR /var/lib/zvkdvorbackup ,
the service's own folder, which the package links into
.IR /var/lib/prometheus/node\-exporter ,
the folder of Debian's node_exporter). The folder must be one that the
service's user may write.)m"},
    {"--restore", nullptr, R"(ARQUIVO)", Takes::Value,
     [](Options& o, const std::optional<QString>& v) { return takeValue(o.restore, "--restore", v); },
     R"(  --restore ARQUIVO      Restaura o backup ARQUIVO (o .ZIP de uma execução, o seu
                          .fbk ou o .ZIP.age cifrado) num banco de dados novo, com o
                          servidor, o protocolo, o usuário e a senha do perfil
                          --database, em --to. O backup vai direto do arquivo ao gbak
                          (-c), sem cópia extraída (um .ZIP.age é decifrado pelo age
                          em fluxo, sem texto claro no disco), e seu SHA-256 é
                          conferido com o catálogo quando registrado. Nunca substitui
                          um banco existente. ARQUIVO pode estar num remoto do rclone
                          (remoto:caminho/arquivo.ZIP): é lido pelo rclone em fluxo,
                          sem cópia no disco. Saída 0 sucesso, 1 falha,
                          2 argumentos inválidos.)",
     R"m(.BI \-\-restore " FILE " \-\-database " NAME " \-\-to " PATH " "\fR[\fP" \-\-identity " IDFILE" "\fR]\fP"
Restore a kept backup
.I FILE
(a run's .ZIP archive, its .fbk, or its encrypted .ZIP.age) into a new database at
.I PATH
on the server of the database profile
.I NAME
of
.IR DataBases.xml ,
with its protocol, user and password (given to
.B gbak
through its environment, never on a command line). The archive's entry is
streamed straight into
.B gbak \-c
with no extracted copy on disk (through the server's services manager,
.BR "gbak \-se" ,
whenever the database is reached through a server), and its SHA-256 checked against the
catalogue where one is recorded; a backup that differs, or an archive whose
CRC fails, never reaches the end of the restore, and the half-made database
is removed. An existing database at
.I PATH
is never replaced, nor is a
.I PATH
that is a symbolic link (dangling or not): the restore is refused before it
starts. A restore claims
.I PATH
in the data folder before it looks at it
.RI ( Restauracao_<key>.lock ,
and
.I Restauracao_<key>.json
while gbak makes the database): a second restore to the same
.I PATH
while the first goes on is refused ("já está sendo restaurado por outro
processo") and never touches the first's database. A database left by a
restore that was killed is removed, and logged, by the next restore and at
the next start of the service or the window. A stop (Ctrl+C, SIGINT,
SIGTERM) ends the restore with "parada a pedido" and removes what gbak had
made. An archive whose sizes or lengths cannot be (a crafted ZIP) is refused
with the reason. gbak's lines are
printed as they come; the new database is then opened through the server
and must answer a query (the count of its user tables), and the restore is
proven by it: gbak's records per
table equal to those the catalogue recorded for the run (a run recorded
without them says "livro do backup ausente", which is no failure), the
database online, every index active that was active in the source, and the
profile's check query, when set, answering a value. The proof is printed
("Prova da restauração: 42 tabelas, 1.234.567 registros, 12 índices ativos");
a failed proof names the table and both counts, or the index, and fails the restore.
An encrypted archive needs
.B \-\-identity
.IR IDFILE ,
the age identity (private key) file, which is handed to
.B age \-d
by its path and never copied, logged or kept; the archive is decrypted as a
stream (the ZIP's entry read from age's output and inflated as it comes), so
no plaintext reaches the disk, and the encrypted file's SHA-256 is checked
against the catalogue as it is read. A wrong identity or a changed byte stops
the restore and leaves no database.
.I FILE
may be on a remote,
.IB remoto:caminho / file
(a remote of the rclone configuration; an absolute path never is): it is
streamed from
.B rclone cat
into the restore (through
.B age \-d
for a .ZIP.age; a .ZIP read as a stream, its entry inflated as it comes),
with nothing of it written on this machine, and the archive's recorded
SHA-256 checked as it streams.)m"},
    {"--identity", nullptr, R"(ARQUIVO)", Takes::Value,
     [](Options& o, const std::optional<QString>& v) {
         if (!v || v->isEmpty())
             return QStringLiteral("--identity pede o arquivo de identidade do age");
         // Whether the file exists is not looked at here. That it makes sense only together with
         // --restore is checked at the end of parse, so the two may come in either order.
         o.identity = v;
         return QString();
     },
     R"(  --identity ARQUIVO     Arquivo de identidade do age (a chave privada) com que
                          --restore decifra um .ZIP.age; obrigatório para ele. O
                          arquivo é passado ao age, nunca copiado, registrado ou
                          guardado.)",
     nullptr},
    {"--database", nullptr, R"(NOME)", Takes::Value,
     [](Options& o, const std::optional<QString>& v) { return takeValue(o.database, "--database", v); },
     R"(  --database NOME        Perfil de banco de dados (DataBases.xml) de --restore.)",
     nullptr},
    {"--to", nullptr, R"(CAMINHO)", Takes::Value,
     [](Options& o, const std::optional<QString>& v) { return takeValue(o.to, "--to", v); },
     R"(  --to CAMINHO           Caminho do novo banco de dados no servidor do perfil (--restore).)",
     nullptr},
    {"--verify", nullptr, R"(NAME)", Takes::OptionalValue,
     [](Options& o, const std::optional<QString>& v) { o.verify = v.value_or(QString()); return QString(); },
     R"(  --verify [NAME]        Confere os backups guardados de cada perfil (ou só do perfil
                         NAME), na pasta de backup e na pasta de cópia: lê cada
                         arquivo inteiro, confere o CRC do ZIP e o SHA-256 registrado
                          no catálogo de execuções; as cópias remotas (rclone) pelo
                          SHA-256 do remoto, ou lidas de volta. Um .ZIP.age cifrado é
                          conferido pelo tamanho e pelo SHA-256 registrados, sem o
                          CRC (que pediria a chave privada). Uma linha por arquivo:
                          OK, ALTERADO, AUSENTE, SEM REGISTRO (feito antes do
                          catálogo) ou ILEGÍVEL (sem permissão ou erro de leitura:
                          nada se conclui nem se registra dele), o arquivo e o que
                          se esperava. Só valem as pastas e o remoto que o perfil
                          tem agora. Para quem não é root, com o serviço ativo, a
                          verificação é feita pelo serviço. Saída 0 tudo conferido,
                         1 arquivo alterado ou ausente, 2 perfil inexistente,
                         configurações ilegíveis ou arquivo ILEGÍVEL.)",
     R"m(.BR \-\-verify " [\fINAME\fR]"
For a user other than root, when the service answers, the service verifies
with its own rights and its lines come back from it.
Read every kept archive (or backup file) of every profile, or of profile
.IR NAME ,
whole, in its backup folder and copy folder; check the ZIP's own CRC and the
SHA-256 recorded in the catalogue of runs, and print one line per file, tab
separated: the result
.RB ( OK ,
.BR ALTERADO ,
.BR AUSENTE ,
.B SEM REGISTRO
for a file the catalogue does not know, whose CRC is still checked, or
.B ILEGÍVEL
for a file or folder that could not be read, with the reason: nothing is
concluded or recorded of it), the file
and what was expected. A file of another size than recorded is altered
without being read. The catalogue's entries count only for the profile's
backup and copy folders and remote as the settings give them now; a file
that a run removed while the verification went on is not reported. An encrypted archive (.ZIP.age) is checked by its
recorded size and SHA-256 only: its CRC would need the private key. A folder
that does not answer within 15 seconds is reported and its files count as
missing. The remote copies of profiles with a remote are checked too, as
.IB remoto:caminho / file
lines: by the back end's SHA-256 when it offers one, otherwise read back with
.B rclone cat
and hashed as they stream; a remote that does not answer (within rclone's
bounds) is reported and its files count as missing. The results are kept as
each run's last verification.)m"},
    {"--data-folder", nullptr, R"(PASTA)", Takes::Value,
     [](Options& o, const std::optional<QString>& v) {
         if (!v || v->isEmpty())
             return QStringLiteral("--data-folder pede uma pasta");
         // The default shown in the help is not set here; the %1 of the help text below is filled
         // in by helpText with defaultDataFolder().
         o.dataFolder = *v;
         return QString();
     },
     R"(  --data-folder PASTA    Pasta de dados (padrão: a variável ZVKDVORBACKUP_DATA_FOLDER,
                         senão %1).)",
     R"m(.BI \-\-data\-folder " FOLDER"
Read the settings from
.I FOLDER
instead of the data folder the window uses (also the environment variable
.BR ZVKDVORBACKUP_DATA_FOLDER );
the activity logs lie beside it.)m"},
    {"--retry-pause", nullptr, R"(SEGUNDOS)", Takes::Value,
     [](Options& o, const std::optional<QString>& v) {
         // ok stays false when no value came, so a missing value and text that is not a number
         // fail alike, as does a number too large for an int. "-5" does reach this point, because
         // parse holds back only words that begin with two dashes, and n < 0 refuses it. 0 is
         // accepted and means no pause.
         bool ok = false;
         const int n = v ? v->toInt(&ok) : 0;
         if (!ok || n < 0)
             return QStringLiteral("--retry-pause pede um número de segundos");
         o.retryPauseSeconds = n;
         return QString();
     },
     R"(  --retry-pause SEGUNDOS Pausa entre as tentativas de uma execução (padrão 600).)",
     R"m(.BI \-\-retry\-pause " SECONDS"
The pause before the next attempt of a failed run (default 600).)m"},
    {"--help", "-h", "", Takes::Nothing,
     [](Options& o, const std::optional<QString>&) { o.help = true; return QString(); },
     R"(  -h, --help             Mostra esta ajuda, ou a da opção que a precede.)",
     R"m(.BR \-h ", " \-\-help
Print the usage of the program or of the option before it, and exit.)m"},
};

// Names must match whole: "--rest" does not find --restore. The pointer leads into the static
// table, so it stays valid for the whole program and is not to be freed; null means that no row
// has this name.
const OptionDeclaration* findOption(const QString& name)
{
    for (const OptionDeclaration& option : kOptions)
        if (name == QLatin1String(option.name) || (option.shortName && name == QLatin1String(option.shortName)))
            return &option;
    return nullptr;
}

} // namespace

std::span<const OptionDeclaration> optionTable()
{
    // A view of the static table, not a copy, so callers may keep it. Its order is the order of
    // the rows above.
    return kOptions;
}

// An empty topic gives the usage and every option, a long name gives that option's entry alone.
// The short name is not compared here, and a topic that no row has gives an empty text, so callers
// should pass a name from the table, as parse does.
QString helpText(const QString& topic)
{
    QStringList parts;
    for (const OptionDeclaration& option : kOptions)
        if (topic.isEmpty() || topic == QLatin1String(option.name))
            parts << QString::fromUtf8(option.help).replace(QStringLiteral("%1"), defaultDataFolder());
    if (topic.isEmpty())
        parts.prepend(QString::fromUtf8(kUsage));
    return parts.join(QLatin1Char('\n'));
}

// Rows without a manual text are left out because the entry of their command covers them: --from
// stands under --list, --json under --status, and --identity, --database and --to under --restore.
// The .TP line opens each entry as a tagged paragraph, whose first line becomes the tag. Every
// entry ends with a newline, since a roff request counts only at the start of a line.
QString manualOptions()
{
    QString text;
    for (const OptionDeclaration& option : kOptions)
        if (option.manual)
            text += QStringLiteral(".TP\n") + QString::fromUtf8(option.manual) + QLatin1Char('\n');
    return text;
}

// Works in two stages: the loop reads the words from left to right and stores each option, then
// the checks below look at the combination. A word that asks for help ends the parsing at once, so
// wrong combinations are not reported then. On a problem the options read before it stay in o, so
// o is to be used only when the returned text is empty.
QString parse(const QStringList& args, Options& o)
{
    auto isHelp = [](const QString& a) { return a == QStringLiteral("-h") || a == QStringLiteral("--help"); };
    // Starts at 1 because the first word is the program's own name.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        // "--run --help": the help of --run, not a task named --help.
        if (i + 1 < args.size() && isHelp(args.at(i + 1)) && !a.contains(QLatin1Char('='))) {
            // Only a long option name in the table makes a topic. For "foo --help" no row matches,
            // and foo is reported as an unknown option further down. "--run 3 --help" does not
            // come here either: 3 is taken as the value of --run, and --help then shows the
            // general help.
            for (const OptionDeclaration& option : kOptions)
                if (a == QLatin1String(option.name)) {
                    o.help = true;
                    o.helpTopic = a;
                }
            if (o.help)
                return {};
        }
        QString name = a;
        std::optional<QString> inlineValue;
        // Cut at the first "=" only, so a value may hold more of them: "--to=/dados/a=b" gives
        // --to and "/dados/a=b". "--to=" gives a value that is present but empty, which is not the
        // same as none. This is also the way to pass a value that itself begins with two dashes.
        if (a.startsWith(QStringLiteral("--")) && a.contains(QLatin1Char('='))) {
            name = a.section(QLatin1Char('='), 0, 0);
            inlineValue = a.section(QLatin1Char('='), 1);
        }
        if (isHelp(name)) {
            o.help = true;
            return {};
        }
        const OptionDeclaration* option = findOption(name);
        // "--list=x" is refused too: a value for an option that takes none would otherwise be
        // dropped without a word. The message quotes the word as typed, value included.
        if (!option || (option->takes == Takes::Nothing && inlineValue))
            return QStringLiteral("Opção desconhecida: ") + a;
        std::optional<QString> value = inlineValue;
        // A missing value is not taken from the next option; --verify's NAME may be left out.
        if (option->takes != Takes::Nothing && !value && i + 1 < args.size() && !args.at(i + 1).startsWith(QStringLiteral("--")))
            value = args.at(++i);
        // value may still be empty here, even for an option that needs one. The row's own function
        // decides: --verify accepts it as "all profiles", the others answer with their message.
        if (const QString problem = option->take(o, value); !problem.isEmpty())
            return problem;
    }
    if (o.help)
        return {};
    // One command at a time: a second one would be silently left undone.
    QStringList commands;
    // What counts is whether the optional was set, not its text: --verify without a name holds an
    // empty string and is still a command. The same command given twice counts once, and its last
    // value stands: "--run 1 --run 2" leaves 2.
    for (const auto& [given, name] : {std::pair{o.list, "--list"}, {bool(o.run), "--run"}, {o.status, "--status"},
                                      {bool(o.verify), "--verify"}, {bool(o.restore), "--restore"}})
        if (given)
            commands << QLatin1String(name);
    // "--list --status" gives "--list e --status não podem ser usadas juntas". No command at all
    // is accepted: that is the form in which the usage text describes the service.
    if (commands.size() > 1)
        return QStringLiteral("%1 não podem ser usadas juntas").arg(commands.join(QStringLiteral(" e ")));
    // Stands before the check for missing parts, so each case gets the fitting message: "--to X"
    // alone is told that it needs --restore, while "--restore F --to X" passes here and is told
    // below that --database is missing too.
    if ((o.database || o.to) && !o.restore)
        return QStringLiteral("--database e --to só valem com --restore");
    if (o.restore && !(o.database && o.to))
        return QStringLiteral("--restore pede --database NOME e --to CAMINHO");
    // The opposite is not checked here: an encrypted archive without --identity passes parse,
    // which does not look at the kind of file that --restore names.
    if (o.identity && !o.restore)
        return QStringLiteral("--identity só vale com --restore");
    // Like the rule for --json below, this refuses an option that would have no effect, so that
    // the user does not believe it was heeded. It has to wait for the end of the loop, because
    // --from may come before --list.
    if (o.from && !o.list)
        return QStringLiteral("--from só vale com --list");
    if (o.json && !o.status)
        return QStringLiteral("--json só vale com --status");
    // --data-folder, --metrics-folder and --retry-pause are not tied to any command here, so
    // "--list --retry-pause 5" is accepted.
    return {};
}

} // namespace zvkdvorbackup
