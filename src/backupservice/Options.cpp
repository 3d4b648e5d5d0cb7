/*
 * Turns the command line into an Options record and builds the help text, both from one table of
 * option names. parse walks the arguments once, filling the record as it goes, and then checks
 * which options may stand together, since that cannot be judged before all are read. It returns an
 * empty string when all is well and otherwise the message for the first problem found, by which
 * time the record may be half filled. helpText prints the topic that parse stored, or the whole
 * help when there is none.
 */
#include "Options.h"

#include "Platform.h"
#include "daemon/Schedule.h"

#include <QTimeZone>

#include <utility>

namespace svc {

namespace {

// Printed ahead of the option texts, which is why it ends with their heading. The data folder is
// not filled in here: a %1 in this text would be shown as it stands.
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

} // namespace

// An empty topic gives the usage and every option; a name from the table gives that option's text
// alone. A topic that is not in the table gives an empty string, but parse stores only names it
// found there.
QString helpText(const QString& topic)
{
    QStringList parts;
    // Done with replace rather than arg because most of these texts have no %1: replace leaves
    // them as they are, while arg would print a warning for each.
    for (const auto& [name, text] : kOptionHelp)
        if (topic.isEmpty() || topic == QLatin1String(name))
            parts << QString::fromUtf8(text).replace(QStringLiteral("%1"), defaultDataFolder());
    if (topic.isEmpty())
        parts.prepend(QString::fromUtf8(kUsage));
    return parts.join(QLatin1Char('\n'));
}

// Starts at index 1, as args holds the program's name first. Options not given keep the value they
// had in o, so the caller passes a fresh record. An option given twice keeps its last value.
QString parse(const QStringList& args, Options& o)
{
    // The check against --list has to wait for the end, so that "--from X --list" is as good as
    // "--list --from X".
    bool fromGiven = false;
    auto isHelp = [](const QString& a) { return a == QStringLiteral("-h") || a == QStringLiteral("--help"); };
    for (qsizetype i = 1; i < args.size(); ++i) {
        // Looks one argument ahead before a is handled, because --run would otherwise complain of
        // a missing value. An option written with "=" already has its value, so "--run=5 --help"
        // shows the general help, as does "--run 5 --help".
        const QString a = args.at(i);
        // "--run --help": the help of --run, not a task named --help.
        if (i + 1 < args.size() && isHelp(args.at(i + 1)) && !a.contains(QLatin1Char('='))) {
            // An argument that is not in the table falls through to the normal handling: "-h
            // --help" gives the general help, and an unknown option is still reported as unknown.
            for (const auto& [name, text] : kOptionHelp)
                if (a == QLatin1String(name)) {
                    o.help = true;
                    o.helpTopic = a;
                }
            if (o.help)
                return {};
        }
        QString name = a;
        std::optional<QString> inlineValue;
        // Splits at the first "=" only, so a value may contain others: "--to=a=b" gives the name
        // "--to" and the value "a=b".
        if (a.startsWith(QStringLiteral("--")) && a.contains(QLatin1Char('='))) {
            name = a.section(QLatin1Char('='), 0, 0);
            inlineValue = a.section(QLatin1Char('='), 1);
        }
        // Fetches the value of the current option, from after the "=" or from the next argument;
        // in the second case it moves i on, so that the loop does not read the value as an option.
        // Call it once per option. It returns false, leaving v alone, when there is nothing to
        // take.
        auto value = [&](QString& v) -> bool {
            // An inline value is taken as it is, even empty or starting with "--". That makes
            // "--to=--x" the way to pass such a value; an empty one is left to the caller's own
            // test.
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
        // Help ends the parsing at once, before the checks on combinations, so it is shown even
        // beside options that do not go together. A mistake earlier on the line is still reported
        // first.
        if (isHelp(name)) {
            o.help = true;
            return {};
        } else if (name == QStringLiteral("--list") && !inlineValue) {
            // A plain switch is matched only without an inline value; "--list=x" goes on to the
            // last branch and is refused as unknown.
            o.list = true;
        } else if (name == QStringLiteral("--from")) {
            if (!value(v))
                return QStringLiteral("--from pede um momento \"aaaa-MM-dd HH:mm\"");
            // Read as a wall time first: one skipped by a clock change means the first
            // minute after the gap, as for the schedule.
            const QString text = v.trimmed();
            // The text is cut at the first space and each half read strictly. A date without a
            // time leaves the second half empty, which is no valid time, so it is refused rather
            // than taken as midnight.
            const QDate date = QDate::fromString(text.section(QLatin1Char(' '), 0, 0), QStringLiteral("yyyy-MM-dd"));
            const QTime time = QTime::fromString(text.section(QLatin1Char(' '), 1), QStringLiteral("HH:mm"));
            if (!date.isValid() || !time.isValid())
                return QStringLiteral("Momento inválido em --from: \"%1\" (esperado \"aaaa-MM-dd HH:mm\")").arg(v);
            const backupd::Calendar calendar(QTimeZone::systemTimeZone());
            // UTC serves here just to count the seconds of the wall clock, without any zone rule:
            // "1970-01-02 01:00" gives 90000. instantOf then turns that count into the real
            // instant in the system's zone.
            const qint64 wall = QDateTime(date, time, Qt::UTC).toSecsSinceEpoch();
            o.from = QDateTime::fromSecsSinceEpoch(calendar.instantOf(wall), QTimeZone::systemTimeZone());
            fromGiven = true;
        } else if (name == QStringLiteral("--run")) {
            // The empty test catches "--run=" and an empty quoted argument, which value itself
            // accepts.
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
            // The three options of a restore share this branch; name fills the message and picks
            // the field below.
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
            // Stays false when the value is missing, so that case, text that is no number and a
            // number too large for int all end in the same message.
            bool ok = false;
            const int n = value(v) ? v.toInt(&ok) : 0;
            // Zero is accepted and means no pause. A negative number does get this far, as value
            // turns away only what starts with "--": "--retry-pause -5" is read as -5 and refused
            // here.
            if (!ok || n < 0)
                return QStringLiteral("--retry-pause pede um número de segundos");
            o.retryPauseSeconds = n;
        } else {
            // Also reached by a stray word that no option took as its value. The argument is shown
            // as typed, with its "=" part.
            return QStringLiteral("Opção desconhecida: ") + a;
        }
    }
    if (o.help)
        return {};
    // One command at a time: a second one would be silently left undone.
    QStringList commands;
    // Presence is what counts, not content: --verify without a name stores an empty string, and
    // its optional still tests true. The same command given twice is counted once.
    for (const auto& [given, name] : {std::pair{o.list, "--list"}, {bool(o.run), "--run"}, {o.status, "--status"},
                                      {bool(o.verify), "--verify"}, {bool(o.restore), "--restore"}})
        if (given)
            commands << QLatin1String(name);
    // The names come in the order of the list above, not as typed: "--status --list" is answered
    // with "--list e --status". No command at all passes, since that is how the service itself is
    // started.
    if (commands.size() > 1)
        return QStringLiteral("%1 não podem ser usadas juntas").arg(commands.join(QStringLiteral(" e ")));
    // The checks from here on tie each dependent option to its command. --data-folder,
    // --metrics-folder and --retry-pause have none and are accepted beside any command.
    if ((o.database || o.to) && !o.restore)
        return QStringLiteral("--database e --to só valem com --restore");
    // Both are needed, and neither has a default: a restore must be told which profile to use and
    // where the new database goes.
    if (o.restore && !(o.database && o.to))
        return QStringLiteral("--restore pede --database NOME e --to CAMINHO");
    // Only the pairing is checked. Whether the archive needs an identity is not looked at here.
    if (o.identity && !o.restore)
        return QStringLiteral("--identity só vale com --restore");
    if (fromGiven && !o.list)
        return QStringLiteral("--from só vale com --list");
    if (o.json && !o.status)
        return QStringLiteral("--json só vale com --status");
    // The empty string means success; callers test for it before they use o.
    return {};
}

} // namespace svc
