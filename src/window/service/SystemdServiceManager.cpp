/*
 * Answers questions about one systemd service unit, and starts or stops it, by running systemctl
 * as a child process. The existence check, the state query and the requests all go through
 * readUnit, which turns the output of systemctl show into a Unit. Between beginReading and
 * endReading the last unit read is kept, so questions about the same unit share one process and
 * agree with each other. The existence check records why nothing was found, while the other
 * operations throw platform::Error or RequestRefused.
 */
#include "window/service/SystemdServiceManager.h"

#include "platform/Error.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QSysInfo>

namespace service {

ServiceRunState SystemdServiceManager::stateOf(const QString& activeState)
{
    if (activeState == QLatin1String("active"))
        return ServiceRunState::Running;
    // A failed unit counts as stopped, so it is treated like one that was never started.
    if (activeState == QLatin1String("inactive") || activeState == QLatin1String("failed"))
        return ServiceRunState::Stopped;
    if (activeState == QLatin1String("activating"))
        return ServiceRunState::StartPending;
    if (activeState == QLatin1String("deactivating"))
        return ServiceRunState::StopPending;
    return ServiceRunState::Other;
}

QString SystemdServiceManager::unitOf(const QString& nome)
{
    // Unit names are plain: no blanks, no path separators, never read as an option.
    static const QRegularExpression valido(QStringLiteral("^[A-Za-z0-9_.@:\\\\-]+$"));
    // The pattern admits a dash in any place, so a leading one needs its own test. An empty name
    // fails the pattern too.
    if (!valido.match(nome).hasMatch() || nome.startsWith(QLatin1Char('-')))
        return {};
    // Only the ".service" ending is recognised: "a" becomes "a.service" and "a.timer" becomes
    // "a.timer.service".
    return nome.endsWith(QLatin1String(".service")) ? nome : nome + QLatin1String(".service");
}

bool SystemdServiceManager::isLocalMachine(const QString& maquina)
{
    QString nome = maquina.trimmed();
    // The escaped literal is two backslashes, the Windows way to write a machine name, so \\HOST
    // is compared as HOST.
    if (nome.startsWith(QLatin1String("\\\\")))
        nome = nome.mid(2);
    return nome.isEmpty() || nome == QLatin1String(".")
        || nome.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0
        || nome.compare(QSysInfo::machineHostName(), Qt::CaseInsensitive) == 0;
}

namespace {

// LoadError is shown as `name "message"` (org.freedesktop.systemd1.NoSuchUnit "Unit x not found.");
// the message is what a user can read, the name only when there is no message.
QString textoDoErro(const QString& valor)
{
    // First and last quote, so quotes inside the message stay in it.
    const qsizetype abre = valor.indexOf(QLatin1Char('"'));
    const qsizetype fecha = valor.lastIndexOf(QLatin1Char('"'));
    if (abre >= 0 && fecha > abre) {
        // For `a "bc"` the quotes are at 2 and 5, so 2 characters are taken from position 3: bc.
        const QString mensagem = valor.mid(abre + 1, fecha - abre - 1).trimmed();
        if (!mensagem.isEmpty())
            return mensagem;
    }
    // `name ""` has no message and gives name; a value without quotes is returned whole.
    return (abre >= 0 ? valor.left(abre) : valor).trimmed();
}

} // namespace

SystemdServiceManager::Reply SystemdServiceManager::systemctl(const QStringList& argumentos) const
{
    Reply r;
    // Looked up on every call: PATH decides which systemctl answers.
    const QString programa = QStandardPaths::findExecutable(QStringLiteral("systemctl"));
    if (programa.isEmpty()) {
        r.problema = QStringLiteral("Programa não encontrado: systemctl");
        return r;
    }
    QProcess p;
    p.setProgram(programa);
    p.setArguments(argumentos);
    // With no input to read, systemctl cannot sit waiting for an answer on the program's own
    // standard input.
    p.setStandardInputFile(QProcess::nullDevice());
    p.start();
    if (!p.waitForStarted(m_limitMs)) {
        r.problema = QStringLiteral("Não foi possível executar %1: %2").arg(programa, p.errorString());
        return r;
    }
    // The limit applies to starting and to finishing separately, so one call may last about twice
    // m_limitMs.
    if (!p.waitForFinished(m_limitMs)) {
        p.kill();
        // The killed child must be collected before p is destroyed, hence the wait without a
        // limit.
        p.waitForFinished(-1);
        r.problema = QStringLiteral("%1 não respondeu em %2 s").arg(programa).arg(m_limitMs / 1000.0);
        return r;
    }
    r.saida = QString::fromLocal8Bit(p.readAllStandardOutput());
    const QString erro = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    // Tested before the exit code, which means nothing after a crash.
    if (p.exitStatus() != QProcess::NormalExit)
        r.problema = QStringLiteral("%1 terminou de forma anormal").arg(programa);
    else if (p.exitCode() != 0)
        r.problema = erro.isEmpty() ? QStringLiteral("%1 terminou com código %2").arg(programa).arg(p.exitCode())
                                    : erro;
    else
        r.ok = true;
    return r;
}

void SystemdServiceManager::beginReading()
{
    // Any unit left from an earlier reading is dropped, so the first question asks systemctl
    // again.
    m_emLeitura = true;
    m_leitura.reset();
}

void SystemdServiceManager::endReading()
{
    m_emLeitura = false;
    m_leitura.reset();
}

SystemdServiceManager::Unit SystemdServiceManager::readUnit(const QString& unidade) const
{
    // Only one unit is held; reading another name replaces it.
    if (m_emLeitura && m_leitura && m_leitura->nome == unidade)
        return *m_leitura;
    Unit u = readUnitNow(unidade);
    // The name is set on a failed reading as well, so the failure is kept too and a second
    // question does not wait for another timeout.
    u.nome = unidade;
    if (m_emLeitura)
        m_leitura = u;
    return u;
}

SystemdServiceManager::Unit SystemdServiceManager::readUnitNow(const QString& unidade) const
{
    Unit u;
    const Reply r = systemctl({QStringLiteral("--no-pager"), QStringLiteral("show"),
                                  QStringLiteral("--property=LoadState,ActiveState,LoadError"), QStringLiteral("--"), unidade});
    if (!r.ok) {
        u.problema = r.problema;
        return u;
    }
    // One "Name=value" per line, in systemd's own order.
    for (const QString& linha : r.saida.split(QLatin1Char('\n'))) {
        // Cut at the first equals sign, so a value that contains one stays whole.
        const qsizetype igual = linha.indexOf(QLatin1Char('='));
        if (igual < 0)
            continue;
        const QString chave = linha.left(igual);
        const QString valor = linha.mid(igual + 1).trimmed();
        if (chave == QLatin1String("LoadState"))
            u.loadState = valor;
        else if (chave == QLatin1String("ActiveState"))
            u.activeState = valor;
        else if (chave == QLatin1String("LoadError"))
            u.loadError = textoDoErro(valor);
    }
    // Exit code 0 is not enough: without a LoadState the answer says nothing about the unit.
    if (u.loadState.isEmpty()) {
        u.problema = QStringLiteral("Resposta inesperada de systemctl show: %1").arg(r.saida.trimmed());
        return u;
    }
    u.lida = true;
    return u;
}

bool SystemdServiceManager::ServicoExiste(const QString& maquina, unsigned tipo, unsigned estados)
{
    // Cleared first, so a false caused by the machine, the type or the state filter does not carry
    // an older reason.
    m_absence = {};
    // Every unit of type service runs as a process of its own: a Win32 service.
    if (!isLocalMachine(maquina) || (tipo & TipoServicoWin32) == 0)
        return false;
    const Unit u = readUnit(unitOf(NomeServico));
    if (!u.lida) {
        m_absence = {Absence::Reason::NoManager, u.problema};
        return false;
    }
    if (!u.existe()) {
        m_absence = {Absence::Reason::NotInstalled,
                      u.loadError.isEmpty() ? QStringLiteral("LoadState=%1").arg(u.loadState) : u.loadError};
        return false;
    }
    // Only Stopped counts as inactive. An "activating" or "reloading" unit therefore matches
    // EstadoServicoAtivo.
    const bool parado = stateOf(u.activeState) == ServiceRunState::Stopped;
    return (estados & (parado ? EstadoServicoInativo : EstadoServicoAtivo)) != 0;
}

ServiceStatus SystemdServiceManager::ConsultaServico()
{
    const QString unidade = unitOf(NomeServico);
    const Unit u = readUnit(unidade);
    if (!u.lida)
        throw platform::Error(u.problema);
    if (!u.existe())
        throw platform::Error(QStringLiteral("Serviço não encontrado: %1").arg(unidade));
    // The raw word goes along because several words share one state, as "inactive" and "failed"
    // do.
    return {stateOf(u.activeState), u.activeState};
}

void SystemdServiceManager::request(const char* contexto, const QString& verbo, const QString& maquina,
                                 const QString& nome, bool usaMaquina) const
{
    const QString ctx = QString::fromLatin1(contexto);
    const QString unidade = unitOf(nome);
    // Opening the manager: systemd of this machine must answer; opening the service: the
    // unit must be known to it.
    if (usaMaquina && !isLocalMachine(maquina))
        throw platform::Error(ctx + QStringLiteral(" OpenSCManager failed: "));
    if (unidade.isEmpty())
        throw platform::Error(ctx + QStringLiteral(" OpenService failed: "));
    // Inside a reading this may be the unit already held rather than a new answer.
    const Unit u = readUnit(unidade);
    if (!u.lida)
        throw platform::Error(ctx + QStringLiteral(" OpenSCManager failed: "));
    if (!u.existe())
        throw platform::Error(ctx + QStringLiteral(" OpenService failed: "));
    // Never waits for a password prompt nor for the service to reach its new state.
    const Reply r = systemctl({QStringLiteral("--no-pager"), QStringLiteral("--no-ask-password"),
                                  QStringLiteral("--no-block"), verbo, QStringLiteral("--"), unidade});
    // The manager's reason follows the fixed text, so the user learns why.
    if (!r.ok)
        throw RequestRefused(ctx + QStringLiteral(" failed: ") + r.problema, r.problema);
}

bool SystemdServiceManager::IniciaServico(const QString& maquina, const QString& nome)
{
    // The start request always goes to the local manager.
    request("StartService", QStringLiteral("start"), maquina, nome, false);
    // Reached only when systemctl accepted the request; each refusal leaves as an exception.
    return true;
}

bool SystemdServiceManager::ParaServico(const QString& maquina, const QString& nome)
{
    // The machine is checked here, so a stop meant for another host is refused instead of stopping
    // the local unit.
    request("StopService", QStringLiteral("stop"), maquina, nome, true);
    return true;
}

} // namespace service
