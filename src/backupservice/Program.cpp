/*
 * Turns the command line into one action and an exit code: runProgram parses the arguments,
 * settles the data folder and hands both to a command function, or to the foreground service when
 * no command was given. The one-shot commands first ask refused whether this user may use the data
 * folder. For a user other than root, runTask and verify pass the work over a local socket to a
 * running service, and do it in this process only when none answers. Runs and the service live in
 * the Qt event loop, whose exit code becomes the program's, while a restore blocks until it ends.
 * StopSignal is the shared way to interrupt the long work.
 */
#include "Program.h"

#include "daemon/BackupTaskRunner.h"
#include "Platform.h"
#include "RequestServer.h"
#include "Service.h"
#include "daemon/Settings.h"
#include "daemon/Tasks.h"
#include "daemon/TaskRuns.h"
#include "daemon/TaskStatus.h"
#include "VerifyRuns.h"

#include "backup/Restore.h"
#include "backup/RestoreProof.h"
#include "backup/RestoreRules.h"
#include "daemon/FailureNotice.h"
#include "daemon/RemoteCopy.h"
#include "daemon/RunRequest.h"
#include "run/RunCatalogue.h"
#include "run/Secrets.h"
#include "daemon/ServiceState.h"
#include "store/ActivityLog.h"
#include "datamodule/DataFolderAccess.h"
#include "platform/Error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QTimeZone>

#include <QLocalSocket>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

namespace svc {

using namespace backupd;

namespace {

// Writes UTF-8 whatever the locale and flushes after each line, so a reader on a pipe sees
// progress as it happens and not when the buffer fills.
void out(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Keeps the same signature as out, because callers choose between the two in a conditional
// expression or store one of them as a print function.
void err(const QString& line)
{
    std::fputs(line.toUtf8().constData(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

// Ends with the heading of the option list because helpText joins the option texts right after it.
// A %1 written here would be printed as it stands, since only the texts of kOptionHelp have it
// replaced.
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

// The help of each option, also shown alone by "--option --help".
const std::pair<const char*, const char*> kOptionHelp[] = {
    {"--list", R"(  --list                 Uma linha por tarefa de Tarefas.xml, na ordem do arquivo:
                         ID, DATABASE_NAME e a próxima execução a partir do momento
                         de --from (padrão: agora) como "aaaa-MM-dd HH:mm", ou "-"
                         quando nunca executa; separados por tabulação. Saída 0.)"},
    {"--from", R"(  --from MOMENTO         Momento inicial de --list, "aaaa-MM-dd HH:mm" (hora local).)"},
    {"--run", R"(  --run ID               Executa agora a tarefa ID com suas tentativas, cópia,
                         histórico e avisos, mostrando as linhas do log de
                         atividades. ID é o TAREFA_ID como escrito no arquivo; @N
                         designa a N-ésima tarefa do arquivo. Para quem não é
                         root, com o serviço ativo, a execução é feita pelo
                         serviço, com os direitos dele, e as linhas vêm dele.
                         Saída 0 sucesso, 1 falha, 2 tarefa inexistente,
                         configurações ilegíveis ou usuário sem permissão de
                         escrita nas pastas da execução (nada é registrado).)"},
    {"--status", R"(  --status               Por tarefa de Tarefas.xml: a última execução (momento,
                         resultado, tamanho, duração), a próxima execução e a
                         última verificação, em colunas alinhadas. Lê os arquivos
                         da pasta de dados: vale com o serviço parado. Saída 0, ou
                         1 quando a última execução de alguma tarefa falhou.)"},
    {"--json", R"(  --json                 Com --status, a mesma informação em JSON:
                         {"tarefas": [{"id", "banco", "ultimaExecucao": {"momento",
                         "sucesso", "mensagem", "duracaoSegundos", "tamanhoBytes",
                         "tentativas"} ou null, "ultimoSucesso", "proximaExecucao",
                         "ultimaVerificacao": {"momento", "sucesso",
                         "arquivosAlterados", "arquivosAusentes"} ou null}],
                         "falhou": true|false}; momentos ISO 8601 com o fuso,
                         null quando desconhecidos.)"},
    {"--metrics-folder", R"(  --metrics-folder PASTA Pasta das métricas para o coletor textfile do node_exporter
                         (padrão: "pastaMetricas" de Configuracoes_Proprias.json,
                         senão /var/lib/zvkdvorbackup, a pasta do serviço, ligada à
                         do node_exporter pelo pacote). Nada é gravado quando a
                         pasta não existe.)"},
    {"--restore", R"(  --restore ARQUIVO      Restaura o backup ARQUIVO (o .ZIP de uma execução, o seu
                          .fbk ou o .ZIP.age cifrado) num banco de dados novo, com o
                          servidor, o protocolo, o usuário e a senha do perfil
                          --database, em --to. O backup vai direto do arquivo ao gbak
                          (-c), sem cópia extraída (um .ZIP.age é decifrado pelo age
                          em fluxo, sem texto claro no disco), e seu SHA-256 é
                          conferido com o catálogo quando registrado. Nunca substitui
                          um banco existente. ARQUIVO pode estar num remoto do rclone
                          (remoto:caminho/arquivo.ZIP): é lido pelo rclone em fluxo,
                          sem cópia no disco. Saída 0 sucesso, 1 falha,
                          2 argumentos inválidos.)"},
    {"--identity", R"(  --identity ARQUIVO     Arquivo de identidade do age (a chave privada) com que
                          --restore decifra um .ZIP.age; obrigatório para ele. O
                          arquivo é passado ao age, nunca copiado, registrado ou
                          guardado.)"},
    {"--database", R"(  --database NOME        Perfil de banco de dados (DataBases.xml) de --restore.)"},
    {"--to", R"(  --to CAMINHO           Caminho do novo banco de dados no servidor do perfil (--restore).)"},
    {"--verify", R"(  --verify [NAME]        Confere os backups guardados de cada perfil (ou só do perfil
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
                         configurações ilegíveis ou arquivo ILEGÍVEL.)"},
    {"--data-folder", R"(  --data-folder PASTA    Pasta de dados (padrão: a variável ZVKDVORBACKUP_DATA_FOLDER,
                         senão %1).)"},
    {"--retry-pause", R"(  --retry-pause SEGUNDOS Pausa entre as tentativas de uma execução (padrão 600).)"},
    {"--help", R"(  -h, --help             Mostra esta ajuda, ou a da opção que a precede.)"},
};

// Builds the help from kOptionHelp in table order. An empty topic takes every entry and the usage
// text, while a topic takes only the entry whose name matches exactly. The parser sets a topic
// only after finding it in the same table, so the result is not empty for a parsed command line.
QString helpText(const QString& topic)
{
    QStringList parts;
    for (const auto& [name, text] : kOptionHelp)
        if (topic.isEmpty() || topic == QLatin1String(name))
            parts << QString::fromUtf8(text).replace(QStringLiteral("%1"), defaultDataFolder());
    // Put in front after the loop, so the usage comes before the options; the help of a single
    // option goes without it.
    if (topic.isEmpty())
        parts.prepend(QString::fromUtf8(kUsage));
    return parts.join(QLatin1Char('\n'));
}

// A set optional means that the option was given, whatever its text. The later code tests for
// that, so a new option with a value should keep "not given" apart from "given and empty".
struct Options
{
    bool help = false;
    QString helpTopic; // the option before --help
    bool list = false;
    std::optional<QDateTime> from;
    std::optional<QString> run;
    bool status = false;
    bool json = false;
    QString metricsFolder;
    std::optional<QString> restore, database, to; // --restore FILE --database NAME --to PATH
    std::optional<QString> identity;             // --identity FILE (an encrypted --restore)
    // Set by --verify even without a NAME, so runProgram must test whether it is set and not
    // whether it holds text.
    std::optional<QString> verify; // the profile NAME, empty for every profile
    // Left empty when not given; runProgram then tries the environment variable and after it the
    // default folder.
    QString dataFolder;
    int retryPauseSeconds = 600;
};

// Reads the arguments; the message for the user when they are wrong.
QString parse(const QStringList& args, Options& o)
{
    bool fromGiven = false;
    auto isHelp = [](const QString& a) { return a == QStringLiteral("-h") || a == QStringLiteral("--help"); };
    // Starts at 1 because the first argument is the program's own name. The value lambda below
    // also moves i forward, so an option's value is not read again as an option.
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        // "--run --help": the help of --run, not a task named --help.
        if (i + 1 < args.size() && isHelp(args.at(i + 1)) && !a.contains(QLatin1Char('='))) {
            // Only a name in the table takes the help that follows it. This look-ahead must come
            // before the options are read: value() refuses only arguments that begin with "--", so
            // in "--run -h" it would accept "-h" as the task. With "--run 5 --help" the value 5 is
            // consumed first and --help then asks for the whole help.
            for (const auto& [name, text] : kOptionHelp)
                if (a == QLatin1String(name)) {
                    o.help = true;
                    o.helpTopic = a;
                }
            // Returns before the checks on combinations, so asking for the help of --database
            // works without --restore.
            if (o.help)
                return {};
        }
        QString name = a;
        std::optional<QString> inlineValue;
        // Splits at the first "=" only: "--run=a=b" gives the name "--run" and the value "a=b". An
        // option written as "--run=" has a value that is set but empty, which the emptiness checks
        // below turn away.
        if (a.startsWith(QStringLiteral("--")) && a.contains(QLatin1Char('='))) {
            name = a.section(QLatin1Char('='), 0, 0);
            inlineValue = a.section(QLatin1Char('='), 1);
        }
        // Gives the value written after "=" or else takes the next argument and advances i. On
        // failure it changes neither v nor i. A value that itself begins with "--" can be given
        // only in the "=" form.
        auto value = [&](QString& v) -> bool {
            if (inlineValue) {
                v = *inlineValue;
                return true;
            }
            // A missing value is not taken from the next option.
            if (i + 1 >= args.size() || args.at(i + 1).startsWith(QStringLiteral("--")))
                return false;
            v = args.at(++i);
            return true;
        };
        QString v;
        // Stops reading here, so what follows --help is not checked, while a mistake before it has
        // already been reported.
        if (isHelp(name)) {
            o.help = true;
            return {};
        } else if (name == QStringLiteral("--list") && !inlineValue) {
            o.list = true;
        } else if (name == QStringLiteral("--from")) {
            if (!value(v))
                return QStringLiteral("--from pede um momento \"aaaa-MM-dd HH:mm\"");
            // Read as a wall time first: one skipped by a clock change means the first
            // minute after the gap, as for the schedule.
            const QString text = v.trimmed();
            // The text is cut at its first space, date on the left and time on the right. Both
            // must be valid, so a date alone is refused and not taken as midnight.
            const QDate date = QDate::fromString(text.section(QLatin1Char(' '), 0, 0), QStringLiteral("yyyy-MM-dd"));
            const QTime time = QTime::fromString(text.section(QLatin1Char(' '), 1), QStringLiteral("HH:mm"));
            if (!date.isValid() || !time.isValid())
                return QStringLiteral("Momento inválido em --from: \"%1\" (esperado \"aaaa-MM-dd HH:mm\")").arg(v);
            const backupd::Calendar calendar(QTimeZone::systemTimeZone());
            // Treating the digits as UTC only turns them into a count of wall-clock seconds:
            // "1970-01-02 00:00" gives 86400 in any zone. The calendar then maps that count to the
            // real instant in the system zone. Building a local QDateTime directly would leave the
            // treatment of a skipped hour to Qt and not to the schedule's rule.
            const qint64 wall = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
            o.from = QDateTime::fromSecsSinceEpoch(calendar.instantOf(wall), QTimeZone::systemTimeZone());
            fromGiven = true;
        } else if (name == QStringLiteral("--run")) {
            // An empty ID is refused here as well, so runTask can rely on having some text to look
            // for.
            if (!value(v) || v.isEmpty())
                return QStringLiteral("--run pede o ID de uma tarefa");
            o.run = v;
        } else if (name == QStringLiteral("--status") && !inlineValue) {
            o.status = true;
        } else if (name == QStringLiteral("--json") && !inlineValue) {
            o.json = true;
        } else if (name == QStringLiteral("--metrics-folder")) {
            if (!value(v) || v.isEmpty())
                return QStringLiteral("--metrics-folder pede uma pasta");
            o.metricsFolder = v;
        } else if (name == QStringLiteral("--restore") || name == QStringLiteral("--database") || name == QStringLiteral("--to")) {
            // The three options share this check, and the conditional below it yields the chosen
            // member itself as the target of the assignment. A further option added to the test
            // needs its own branch there, or its value would land in o.to.
            if (!value(v) || v.isEmpty())
                return QStringLiteral("%1 pede um valor").arg(name);
            (name == QStringLiteral("--restore") ? o.restore : name == QStringLiteral("--database") ? o.database : o.to) = v;
        } else if (name == QStringLiteral("--identity")) {
            if (!value(v) || v.isEmpty())
                return QStringLiteral("--identity pede o arquivo de identidade do age");
            o.identity = v;
        } else if (name == QStringLiteral("--verify")) {
            // NAME is optional: the next argument is it unless it is an option.
            o.verify = inlineValue ? *inlineValue
                                   : (i + 1 < args.size() && !args.at(i + 1).startsWith(QStringLiteral("--")) ? args.at(++i) : QString());
        } else if (name == QStringLiteral("--data-folder")) {
            if (!value(v) || v.isEmpty())
                return QStringLiteral("--data-folder pede uma pasta");
            o.dataFolder = v;
        } else if (name == QStringLiteral("--retry-pause")) {
            bool ok = false;
            // One test covers every bad case: a missing value leaves ok false, and so does text
            // that is no number or does not fit an int. Zero is accepted and means no pause.
            const int n = value(v) ? v.toInt(&ok) : 0;
            if (!ok || n < 0)
                return QStringLiteral("--retry-pause pede um número de segundos");
            o.retryPauseSeconds = n;
        } else {
            // Also reached by a flag given a value, such as --list=1, because the flags match only
            // without one. The message shows the argument as typed.
            return QStringLiteral("Opção desconhecida: ") + a;
        }
    }
    if (o.help)
        return {};
    // One command at a time: a second one would be silently left undone.
    QStringList commands;
    // The names come out in this fixed order and not as typed: "--run 5 --list" is answered with
    // "--list e --run". When none is given the program runs as the service, so a new command must
    // be added here and in runProgram.
    for (const auto& [given, name] : {std::pair{o.list, "--list"}, {bool(o.run), "--run"}, {o.status, "--status"},
                                      {bool(o.verify), "--verify"}, {bool(o.restore), "--restore"}})
        if (given)
            commands << QLatin1String(name);
    if (commands.size() > 1)
        return QStringLiteral("%1 não podem ser usadas juntas").arg(commands.join(QStringLiteral(" e ")));
    if ((o.database || o.to) && !o.restore)
        return QStringLiteral("--database e --to só valem com --restore");
    // restore() dereferences database and to without testing them; this check is what makes that
    // valid.
    if (o.restore && !(o.database && o.to))
        return QStringLiteral("--restore pede --database NOME e --to CAMINHO");
    if (o.identity && !o.restore)
        return QStringLiteral("--identity só vale com --restore");
    if (fromGiven && !o.list)
        return QStringLiteral("--from só vale com --list");
    if (o.json && !o.status)
        return QStringLiteral("--json só vale com --status");
    return {};
}

// A user outside the administrators' group is told so, not given an empty list.
bool refused(const QString& dataFolder, datamodule::DataFolderUse use)
{
    // Prints the reason itself, so callers only return 2. runTask and verify ask twice: for Read
    // at the start, and for ReadWrite only once it is clear that the work is done in this process
    // and not by the service.
    const QString why = datamodule::dataFolderRefusal(dataFolder, use);
    if (!why.isEmpty())
        err(why);
    return !why.isEmpty();
}

// A member of the administrators (not root) may not read or write all that a
// run or a verification touches: the running service does it with its own
// rights. In this process only for root, or when no service answers.
bool throughService(const QString& dataFolder)
{
    // The effective user decides, and for root the socket is not even tried. The answer holds only
    // for this moment: askService connects anew and has its own error if the service has gone
    // meanwhile.
    return ::geteuid() != 0 && RunRequestClient::serviceAnswers(requestSocketPath(dataFolder), 1000);
}

QString userName()
{
    // A user ID may have no entry in the password database, for example in a container; the number
    // is shown then, such as "1234".
    const passwd* pw = ::getpwuid(::geteuid());
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(::geteuid());
}

// One request to the service: its lines printed as they come, and the exit
// code that end gives for the message that ends the answer.
int askService(const QString& dataFolder, const QJsonObject& request, const std::function<int(const QJsonObject&)>& end)
{
    // Sends one request and reads newline-ended messages until one that is neither "linha" nor
    // "aceito"; that one ends the answer and end turns it into the exit code. It blocks without an
    // event loop, using the socket's wait functions.
    QLocalSocket s;
    s.connectToServer(requestSocketPath(dataFolder));
    if (!s.waitForConnected(2000)) {
        err(QStringLiteral("Sem resposta do serviço : ") + s.errorString());
        // 2, because nothing has been asked of the service yet.
        return 2;
    }
    s.write(requestLine(request));
    QByteArray buffer;
    for (;;) {
        qsizetype nl;
        // A read may bring several messages or a part of one. After "A\nB\nC" the messages A and B
        // are handled, and C stays in the buffer until its newline arrives.
        while ((nl = buffer.indexOf('\n')) >= 0) {
            const auto m = parseRequestLine(buffer.left(nl));
            buffer.remove(0, nl + 1);
            // A line that does not parse is skipped and does not end the answer.
            if (!m)
                continue;
            const QString event = m->value(QStringLiteral("evento")).toString();
            if (event == QStringLiteral("linha"))
                (m->value(QStringLiteral("erro")).toBool() ? err : out)(m->value(QStringLiteral("texto")).toString());
            else if (event == QStringLiteral("aceito")) {
                // A missing or zero count prints nothing, so the user sees this line only when
                // there is a wait.
                if (const int ahead = m->value(QStringLiteral("aFrente")).toInt(); ahead > 0)
                    out(QStringLiteral("Na fila do serviço: %1 execução(ões) antes desta").arg(ahead));
            } else
                return end(*m);
        }
        // Checked after the complete lines are taken out, so the size is that of one unfinished
        // line. Without the limit a peer that sends no newline would make the buffer grow without
        // end.
        if (buffer.size() > kMaxRequestLine)
            break;
        // Waits with no time limit, because a run may stay silent for long. When the wait fails
        // because the service has closed the connection, bytes that had already arrived are still
        // read and handled before the loop ends.
        if (!s.waitForReadyRead(-1) && s.bytesAvailable() == 0)
            break;
        buffer += s.readAll();
    }
    // Reached after the request was sent, so the work may have begun and its result is not known
    // here: hence 1 and not the 2 of a request that was not made.
    err(QStringLiteral("O serviço encerrou a conexão antes do fim"));
    return 1;
}

// What the service's end of an answer means for a command: its message, and
// 2 for a request it could not take (1 for a task that already runs).
int refusedByService(const QJsonObject& m)
{
    const QString event = m.value(QStringLiteral("evento")).toString();
    err(m.value(QStringLiteral("mensagem")).toString());
    // The message is printed whichever event it was; only "ocupado" is told apart, as the task
    // exists and the request was valid.
    return event == QStringLiteral("ocupado") ? 1 : 2;
}

// Whether this user may write where path is (or would be made).
bool mayWrite(const QString& path)
{
    const QByteArray p = QFile::encodeName(path);
    // AT_EACCESS makes the check use the effective user, as geteuid does elsewhere here; plain
    // access() would judge by the real one.
    if (::faccessat(AT_FDCWD, p.constData(), W_OK, AT_EACCESS) == 0)
        return true;
    // Only a missing path is worth a look at its parent. Any other error, such as a refused
    // directory or a read-only file system, already means no.
    if (errno != ENOENT)
        return false;
    const QString parent = QFileInfo(path).path();
    // Climbs to the nearest existing folder: for /a/b/c with only /a present it asks about c, then
    // b, and the answer is that of /a. The comparison ends the recursion at "/" or ".", whose
    // parent is itself.
    return parent != path && mayWrite(parent);
}

// The first place a run would have to write and this user may not, in words; empty when none.
QString rightsProblem(const Settings& settings, const QString& dataFolder)
{
    if (::geteuid() == 0)
        return {};
    // The two folders are checked even when they do not exist yet, since mayWrite then judges the
    // place where they would be made. A blank setting is passed over in the loop below.
    QStringList places{settings.backup().pathBackup.trimmed(), settings.backup().pathBackupCopia.trimmed()};
    // These files count only when they exist: an existing one may belong to another user and be
    // closed to this one. For a missing one the folder decides, and runTask has already asked for
    // ReadWrite on the data folder.
    for (const QString& f : {valuesFor(dataFolder).logBackupsXml, run::RunCatalogue::pathIn(dataFolder),
                             QDir(dataFolder).filePath(kStateFileName)})
        if (QFileInfo::exists(f))
            places << f;
    for (const QString& p : places)
        if (!p.isEmpty() && !mayWrite(p))
            return p;
    return {};
}

int list(const Options& o, const QString& dataFolder)
{
    if (refused(dataFolder, datamodule::DataFolderUse::Read))
        return 2;
    std::vector<TaskEntry> tasks;
    try {
        tasks = readTasks(valuesFor(dataFolder).tarefasXml, zvk::Formats::system());
    } catch (const std::exception& e) {
        err(QStringLiteral("Não foi possível ler Tarefas.xml : ") + zvk::errorText(e));
        return 2;
    }
    // Taken once, so every task is measured from the same moment even if the minute changes during
    // the listing.
    const QDateTime from = o.from.value_or(QDateTime::currentDateTime());
    const backupd::Calendar calendar(QTimeZone::systemTimeZone());
    for (const TaskEntry& t : tasks) {
        // The problem goes to standard error and the task still gets its line on standard output,
        // so the output keeps one line per task in file order.
        if (t.unreadable)
            err(QStringLiteral("Tarefa %1: registro ilegível : %2").arg(t.name, t.problem));
        // Stays unset both for a task that is not run on a schedule and for one with no run left
        // after the moment; either is shown as "-".
        std::optional<QDateTime> next;
        if (t.runsOnSchedule())
            next = backupd::nextRun(t.task, from, calendar);
        // The three texts are replaced in a single arg call, so a task name that contains "%2" is
        // printed as it is and not filled in by a later replacement.
        out(QStringLiteral("%1\t%2\t%3")
                .arg(t.name, t.task.databaseName, next ? next->toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("-")));
    }
    return 0;
}

int status(const Options& o, const QString& dataFolder)
{
    if (refused(dataFolder, datamodule::DataFolderUse::Read))
        return 2;
    const zvk::Formats formats = zvk::Formats::system();
    QStringList problems;
    const std::vector<TaskRuns> runs = readTaskRuns(dataFolder, formats, QDateTime::currentDateTime(), &problems);
    // Unreadable files are reported, but the rest is still shown, and these problems do not change
    // the exit code.
    for (const QString& p : problems)
        err(QStringLiteral("Não foi possível ler ") + p);
    if (o.json)
        std::fputs(statusJson(runs).constData(), stdout);
    else
        for (const QString& line : statusLines(runs, formats))
            out(line);
    std::fflush(stdout);
    // The exit code is the same for the text and the JSON form, so a script can rely on it without
    // reading the output.
    return std::any_of(runs.begin(), runs.end(), [](const TaskRuns& r) { return failed(r); }) ? 1 : 0;
}

// Shared by a run by hand and the service. It stores only the address of runner, so the caller
// must keep the runner alive longer than the Service; both callers declare it first for that
// reason.
ServiceOptions serviceOptions(const Options& o, const QString& dataFolder, TaskRunner& runner)
{
    ServiceOptions so;
    so.dataFolder = dataFolder;
    so.retryPause = std::chrono::seconds(o.retryPauseSeconds);
    so.runner = &runner;
    so.stopPending = &StopSignal::pending;
    so.metricsFolder = o.metricsFolder; // where a run by hand rewrites the metrics
    if (errorOutputIsJournal()) {
        // The journal has its own time stamp; the activity log keeps the line as it is.
        so.print = err;
        so.printMessageOnly = true;
    } else {
        so.print = out;
    }
    return so;
}

// Finds and checks the task here even when the service will run it, so an unknown ID, an
// unreadable record or another kind of task ends with 2 before anything is asked or written. Only
// then does it choose between the service and this process.
int runTask(const Options& o, const QString& dataFolder)
{
    if (refused(dataFolder, datamodule::DataFolderUse::Read))
        return 2;
    std::vector<TaskEntry> tasks;
    try {
        tasks = readTasks(valuesFor(dataFolder).tarefasXml, zvk::Formats::system());
    } catch (const std::exception& e) {
        err(QStringLiteral("Não foi possível ler Tarefas.xml : ") + zvk::errorText(e));
        return 2;
    }
    // Every task adds its name, unreadable ones included, so the index that findTask gives is also
    // the index in tasks. Skipping one here would make a later ID run the wrong task.
    QStringList names;
    for (const TaskEntry& t : tasks)
        names << t.name;
    const int index = findTask(names, *o.run);
    if (index < 0) {
        err(QStringLiteral("Tarefa não encontrada: %1").arg(*o.run));
        return 2;
    }
    const TaskEntry& task = tasks.at(size_t(index));
    if (task.unreadable) {
        err(QStringLiteral("Tarefa %1: registro ilegível : %2").arg(task.name, task.problem));
        return 2;
    }
    if (task.task.idTarefa != backupd::kTarefaBackup) {
        err(QStringLiteral("Tarefa %1: tipo %2 não suportado").arg(task.name).arg(task.task.idTarefa));
        return 2;
    }

    if (throughService(dataFolder)) {
        // Sends the name of the record found and not the text typed, so "@2" travels as the name
        // of the second task, together with the fingerprint of the record as read here.
        const QJsonObject request{{QStringLiteral("pedido"), QStringLiteral("executar")},
                                  {QStringLiteral("tarefa"), task.name},
                                  {QStringLiteral("impressao"), task.fingerprint},
                                  {QStringLiteral("tentativas"), 0}};
        return askService(dataFolder, request, [](const QJsonObject& m) {
            // Only "fim" carries the outcome of a run; another closing event means that the
            // service did not take the request.
            if (m.value(QStringLiteral("evento")).toString() != QStringLiteral("fim"))
                return refusedByService(m);
            const run::RunOutcome outcome = run::runOutcomeFromJson(m);
            if (!outcome.success)
                err(outcome.message);
            return outcome.success ? 0 : 1;
        });
    }
    // A run writes its history, the service's state and the activity log.
    if (refused(dataFolder, datamodule::DataFolderUse::ReadWrite))
        return 2;

    // Profiles that cannot be read are a settings problem, not a failed run.
    try {
        // These settings serve only the checks and are gone at the end of the block, before the
        // runner is made.
        const zvk::Clock clock;
        const zvk::Formats formats = zvk::Formats::system();
        Settings settings(dataFolder, clock, formats);
        // An empty answer means that the task's profiles were found. This must come before the
        // check of rights, which looks at the folders in these settings.
        const QString why = settings.selectProfiles(task.task.databaseName);
        if (!why.isEmpty()) {
            err(QStringLiteral("Tarefa %1: %2").arg(task.name, why));
            return 2;
        }
        // The user's lack of rights is no failed backup: said before anything is written.
        if (const QString place = rightsProblem(settings, dataFolder); !place.isEmpty()) {
            err(QStringLiteral("O usuário %1 não tem permissão de escrita em %2.\n"
                               "Sem o serviço de backup em execução (que executa a tarefa com os direitos dele), "
                               "--run precisa dessa permissão ou de root. Nada foi executado nem registrado.")
                    .arg(userName(), place));
            return 2;
        }
    } catch (const std::exception& e) {
        err(QStringLiteral("Não foi possível ler as configurações : ") + zvk::errorText(e));
        return 2;
    }

    // The declaration order matters: objects are destroyed in reverse, so the service goes before
    // the runner it points to.
    BackupTaskRunner runner(dataFolder);
    Service service(serviceOptions(o, dataFolder, runner));
    const auto stopSignal = StopSignal::system();
    QObject::connect(stopSignal.get(), &StopSignal::stopRequested, &service, &Service::stop);
    QObject::connect(&service, &Service::finished, qApp, [](bool ok) { QCoreApplication::exit(ok ? 0 : 1); });
    // A run that was stopped counts as a failure, so a script does not take an interrupted backup
    // for a finished one.
    QObject::connect(&service, &Service::stopped, qApp, [] { QCoreApplication::exit(1); });
    // Started once the signals are connected, so that the end of the run or a stop finds its
    // handler. exec then returns the code that one of those handlers gave to exit.
    service.runNow(task);
    return QCoreApplication::exec();
}

// Prints gbak's output line by line as it comes.
class LinePrinter : public backup::OutputSink
{
public:
    // Takes pieces of any size and decodes only whole lines, so a multi-byte character split
    // between two pieces is not broken. For "ab\ncd" it prints "ab" and keeps "cd". Blank lines
    // are dropped.
    void output(const QByteArray& bytes) override
    {
        m_pending += bytes;
        qsizetype fim;
        while ((fim = m_pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromLocal8Bit(m_pending.left(fim)).remove(QLatin1Char('\r'));
            m_pending.remove(0, fim + 1);
            if (!line.trimmed().isEmpty())
                out(line);
        }
    }
    // Prints a last line that had no newline. Call it once the tool has ended; called earlier, it
    // would cut a line in two.
    void flush()
    {
        if (!m_pending.trimmed().isEmpty())
            out(QString::fromLocal8Bit(m_pending).trimmed());
        m_pending.clear();
    }

private:
    QByteArray m_pending;
};

// A --restore FILE on a remote: "name:path" where name is a remote of the
// rclone configuration (an absolute path, or a file of that name here, never is).
bool remoteSource(const QString& source)
{
    return !QDir::isAbsolutePath(source) && backup::parseRemote(source) && !QFileInfo::exists(source);
}

// The rclone that streams a remote backup file into the restore (nothing of it
// is kept on disk here), once the file is known to be there: its size in
// size. Null with the reason given to err on failure.
std::unique_ptr<backup::Rclone> remoteSourceReader(const QString& dataFolder, const QString& source, qint64* size)
{
    // Dereferenced below without a test, because restore comes here only when remoteSource has
    // already parsed the same text.
    const auto where = backup::parseRemote(source);
    QString problem;
    backup::RcloneLimits limits;
    limits.cancelled = &StopSignal::pending;
    auto rclone = rcloneFor(dataFolder, &problem, limits);
    if (!rclone) {
        err(problem);
        return nullptr;
    }
    // Checked before the file is looked up, so a misspelt remote name gets its own message and not
    // that of an unreachable remote.
    if (!rclone->config().hasRemote(where->name)) {
        err(QStringLiteral("O remoto \"%1\" não existe na configuração do rclone %2").arg(where->name, rclone->config().path));
        return nullptr;
    }
    // Judged by the file name alone, before the remote is asked about the file. It stands in for
    // sourceRefusal, which restore applies only to local files.
    if (backup::RestoreRules::sourceKind(where->fileName()) == backup::RestoreSource::None) {
        err(QStringLiteral("%1 não é o .ZIP, o .ZIP.age nem o .fbk de uma execução").arg(source));
        return nullptr;
    }
    const auto entry = rclone->stat(*where, &problem);
    if (!entry) {
        // An empty problem means that the remote was asked and does not have the file; otherwise
        // the lookup itself failed, and the reason is shown.
        err(problem.isEmpty() ? QStringLiteral("Arquivo não encontrado no remoto: ") + source
                              : QStringLiteral("Remoto inacessível: %1 (%2)").arg(source, problem));
        return nullptr;
    }
    *size = entry->size;
    return rclone;
}

int restore(const Options& o, const QString& dataFolder)
{
    // Asks for ReadWrite at once: a restore is done in this process even when the service is
    // running, and it writes to the activity log.
    if (refused(dataFolder, datamodule::DataFolderUse::ReadWrite))
        return 2;
    const zvk::Clock clock;
    const zvk::Formats formats = zvk::Formats::system();
    // Holds a copy of the profile, because the settings it comes from end with the try block. If
    // two profiles had the same name, the later one would be used.
    std::optional<store::DatabaseProfile> perfil;
    try {
        Settings settings(dataFolder, clock, formats);
        for (const store::DatabaseProfile& p : settings.databases())
            if (p.name == *o.database)
                perfil = p;
    } catch (const std::exception& e) {
        err(QStringLiteral("Não foi possível ler as configurações : ") + zvk::errorText(e));
        return 2;
    }
    if (!perfil) {
        err(QStringLiteral("Perfil de banco de dados \"%1\" não encontrado em DataBases.xml").arg(*o.database));
        return 2;
    }
    const bool remote = remoteSource(*o.restore);
    // A local path is made absolute, so it no longer depends on the current folder; a remote name
    // stays as typed, since making it a path would destroy it.
    QString arquivo = remote ? *o.restore : QFileInfo(*o.restore).absoluteFilePath();
    // The refusals are asked in turn and the first one found is shown. All of them come before the
    // log is opened or a tool is started, so a bad argument ends with 2 and leaves no trace.
    QString recusa = remote ? QString() : backup::RestoreRules::sourceRefusal(arquivo);
    if (recusa.isEmpty())
        recusa = backup::RestoreRules::identityRefusal(arquivo, o.identity.value_or(QString()));
    if (recusa.isEmpty())
        recusa = backup::RestoreRules::targetRefusal(*perfil, *o.to);
    if (!recusa.isEmpty()) {
        err(recusa);
        return 2;
    }

    const store::ActivityLog activity(QDir::cleanPath(dataFolder), &clock, &formats);
    bool logFalhou = false;
    // Left empty when the profile has no password, so that no empty text is searched for in the
    // lines.
    const QStringList segredos = perfil->password.isEmpty() ? QStringList() : QStringList{perfil->password};
    // Each line loses the password before it goes anywhere, then is shown and stored. New output
    // about the restore should pass through here or through withoutSecrets, as the final message
    // does.
    const backup::LogSink log = [&](const QString& line) {
        const QString l = run::withoutSecrets({line}, segredos).join(QString());
        out(l);
        try {
            activity.GravaLogTarefas(l);
        } catch (const std::exception& e) {
            // std::exchange returns the old value while setting the flag, so a log that cannot be
            // written is reported once and not for every line. The restore goes on without it.
            if (!std::exchange(logFalhou, true))
                err(QStringLiteral("Não foi possível gravar o log de atividades : ") + zvk::errorText(e));
        }
    };

    backup::ProcessRunner runner;
    // Created before the remote is contacted, so a stop asked for during the lookup is seen by the
    // pending() test that follows it.
    const auto stopSignal = StopSignal::system();
    QObject::connect(stopSignal.get(), &StopSignal::stopRequested, [&runner] { runner.stop(); });
    std::unique_ptr<backup::Rclone> rclone;
    // Stays -1 for a local file, and is replaced only when the remote lookup succeeds.
    qint64 remoteSize = -1;
    if (remote) {
        rclone = remoteSourceReader(dataFolder, arquivo, &remoteSize);
        if (!rclone || StopSignal::pending())
            return 1;
        log(QStringLiteral("Lendo %1 (%2 bytes) do remoto em fluxo, sem cópia no disco").arg(arquivo).arg(remoteSize));
    }

    LinePrinter saida;
    backup::RestoreOptions ro;
    QString problema;
    ro.expectedSha256 = backup::RestoreRules::recordedSha256(dataFolder, arquivo, &problema);
    // A problem with the catalogue is only logged; the restore still goes ahead.
    if (!problema.isEmpty())
        log(problema);
    // The text collected here is needed again after the restore, as part of the proof, so it must
    // live until then.
    backup::OutputCollector gbakOutput(&saida);
    ro.progress = &gbakOutput;
    ro.stopTool = [&runner] { runner.stop(); };
    // Null for a local file. The pointer is only lent: rclone stays owned here and outlives the
    // call to restoreBackup.
    ro.remote = rclone.get();
    ro.remoteSize = remoteSize;
    ro.dataFolder = dataFolder;
    ro.stopAsked = &StopSignal::pending;
    const bool encrypted = backup::RestoreRules::sourceKind(arquivo) == backup::RestoreSource::EncryptedArchive;
    if (encrypted)
        ro.identityFile = QFileInfo(o.identity.value_or(QString())).absoluteFilePath(); // handed to age by path only
    // The file as it lies, encrypted or on the remote, is the one the catalogue recorded.
    if (encrypted || rclone)
        ro.expectedFileSha256 = backup::RestoreRules::recordedFileSha256(dataFolder, arquivo);
    const backup::RestoreOutcome r = backup::restoreBackup(*perfil, arquivo, *o.to, log, runner, ro);
    // Before the result is printed, so that gbak's last words appear ahead of it.
    saida.flush();
    (r.success ? out : err)(run::withoutSecrets({r.message}, segredos).join(QString()));
    if (!r.success)
        return 1;
    // Proven only by the restored database: the run's ledger, its indexes, the profile's check.
    const backup::RestoreProof prova = backup::proveRestoredBackup(*perfil, *o.to, dataFolder, arquivo, gbakOutput.text());
    (prova.proven() ? out : err)(QStringLiteral("Prova da restauração: ") + prova.text());
    // Success needs both steps: a database that was restored but not proven also ends with 1.
    return prova.proven() ? 0 : 1;
}

int verify(const QString& name, const QString& dataFolder)
{
    if (refused(dataFolder, datamodule::DataFolderUse::Read))
        return 2;
    if (throughService(dataFolder))
        return askService(dataFolder, {{QStringLiteral("pedido"), QStringLiteral("verificar")}, {QStringLiteral("perfil"), name}},
                          [](const QJsonObject& m) {
                              if (m.value(QStringLiteral("evento")).toString() != QStringLiteral("fim"))
                                  return refusedByService(m);
                              // An answer without a usable code counts as 2, so a malformed end is
                              // not taken for a good verification.
                              return m.value(QStringLiteral("codigo")).toInt(2);
                          });
    if (refused(dataFolder, datamodule::DataFolderUse::ReadWrite))
        return 2;
    bool unread = false;
    // The lambda only watches the lines on their way to out. Once set, unread stays set, whatever
    // lines follow.
    const int code = verifyCommand(dataFolder, name, [&](const QString& line) {
        unread = unread || line.startsWith(QString::fromUtf8(run::kVerifiedUnreadable));
        out(line);
    }, err);
    // Adds advice and leaves the code alone. It is not given to root, for whom switching to the
    // service's rights would not help.
    if (unread && ::geteuid() != 0)
        err(QStringLiteral("O usuário %1 não pode ler todos os backups; com o serviço de backup em execução, "
                           "--verify é feito por ele, com os direitos dele").arg(userName()));
    return code;
}

int serve(const Options& o, const QString& dataFolder)
{
    // The runner and the notifier are declared before the service because its options hold plain
    // pointers to both, so they must be destroyed after it.
    BackupTaskRunner runner(dataFolder);
    const auto notifier = ManagerNotifier::system();
    ServiceOptions so = serviceOptions(o, dataFolder, runner);
    so.notifier = notifier.get();
    so.writeMetrics = true;
    so.metricsFolder = o.metricsFolder;
    Service service(std::move(so));
    const auto stopSignal = StopSignal::system();
    QObject::connect(stopSignal.get(), &StopSignal::stopRequested, &service, &Service::stop);
    // Being stopped is the normal end of the service, so it exits with 0, unlike a run by hand.
    // The message is logged first, while the service still exists.
    QObject::connect(&service, &Service::stopped, qApp, [&service] {
        service.log(QStringLiteral("Serviço ZVKDVORBACKUP parado"));
        QCoreApplication::exit(0);
    });
    service.start();
    // "Executar Agora" from the window; the schedule runs without it.
    RequestServer requests(service);
    // A failure to listen is logged and the service goes on: scheduled tasks do not need the
    // socket, while --run and --verify from other users then find no service answering.
    const QString why = requests.listen(dataFolder);
    if (!why.isEmpty())
        service.log(QStringLiteral("Pedidos da janela não serão atendidos : ") + why);
    QObject::connect(&service, &Service::stopped, &requests, &RequestServer::close);
    return QCoreApplication::exec();
}

} // namespace

int runProgram(int argc, char** argv)
{
    // Must exist before the arguments are read through it, and stays alive for the event loops
    // that the commands start.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zvkdvorbackup"));
    Options o;
    const QString problem = parse(QCoreApplication::arguments(), o);
    if (!problem.isEmpty()) {
        err(problem);
        err(QStringLiteral("Use zvkdvorbackup --help para ver as opções."));
        return 2;
    }
    if (o.help) {
        out(helpText(o.helpTopic));
        return 0;
    }
    // The option wins over the environment variable, and that over the default. A variable that is
    // set but empty counts as not set.
    QString dataFolder = o.dataFolder;
    if (dataFolder.isEmpty())
        dataFolder = qEnvironmentVariable("ZVKDVORBACKUP_DATA_FOLDER");
    if (dataFolder.isEmpty())
        dataFolder = defaultDataFolder();
    // The order of these tests does not matter, because parse lets at most one command through.
    if (o.list)
        return list(o, dataFolder);
    if (o.run)
        return runTask(o, dataFolder);
    if (o.status)
        return status(o, dataFolder);
    if (o.restore)
        return restore(o, dataFolder);
    if (o.verify)
        return verify(*o.verify, dataFolder);
    // No command was given: the program stays in the foreground as the service until it is
    // stopped.
    return serve(o, dataFolder);
}

} // namespace svc
