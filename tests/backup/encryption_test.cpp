// Archives encrypted at rest with the real age: a run with recipients keeps
// only <run>.ZIP.age, which age decrypts with the test's identity into a ZIP
// whose .fbk restores with gbak; a failed encryption fails the run and leaves
// no plaintext; the recipients an editor may save.
#include "BackupFixture.h"

#include "backup/Encryption.h"
#include "restore/Restore.h"
#include "db/ConexoesPerfil.h"
#include "db/Connection.h"
#include "store/ProjectSettings.h"

#include <QCryptographicHash>
#include <QScopeGuard>

using namespace backup;
using namespace restore;
using namespace tools;
using namespace run;
using namespace testenv;

namespace {

// Lower-case hex. A file that cannot be opened gives an empty array, which differs from any real
// digest, so a comparison with one fails.
QByteArray sha(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex() : QByteArray();
}

// Runs a program to its end; its standard output.
QString runTool(const QString& program, const QStringList& args, const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value; a failed tool
    // is recorded and the caller goes on. The output is trimmed so that keys and hashes compare
    // without the final newline.
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    EXPECT_TRUE(p.waitForFinished(120000)) << program.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << program.toStdString() << " " << p.readAllStandardError().toStdString();
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

// Adds a fresh age key pair to the backup fixture, and executa, which runs a backup with given
// recipients. Log lines gather in linhas through the log sink.
class Cifragem : public BackupFixture
{
protected:
    QStringList linhas;
    LogSink log = [this](const QString& l) { linhas << l; };
    QString identidade;  // the test's private key, made by age-keygen
    QString publica;     // its public key

    void SetUp() override
    {
        // The base comes first: it creates the data module and the folders that the helpers below
        // use.
        BackupFixture::SetUp();
        // Kept beside the backup folder and not in it, so arquivos() never lists the key.
        identidade = tmp.filePath(QStringLiteral("identidade.txt"));
        runTool(QStringLiteral("age-keygen"), {QStringLiteral("-o"), identidade});
        publica = runTool(QStringLiteral("age-keygen"), {QStringLiteral("-y"), identidade});
        ASSERT_TRUE(publica.startsWith(QStringLiteral("age1"))) << publica.toStdString();
    }

    // Can be called repeatedly in one test: the first call makes a database of 6000 rows and both
    // profiles, later calls only change IS_COMPACT. The run moment is the same each time, so
    // results of an earlier call must be removed by the test.
    RunOutcome executa(bool compacta, const QStringList& destinatarios, bool emFluxo = true)
    {
        if (dm->cds_DataBase.recordCount() == 0) {
            criaBanco(banco, 6000);
            perfilBanco(QStringLiteral("1"));
            perfilBackup(compacta);
        } else {
            dm->cds_Backups.edit();
            dm->cds_Backups.setValue(QStringLiteral("IS_COMPACT"), compacta);
            dm->cds_Backups.post();
        }
        BackupRunOptions options;
        options.pipeline = emFluxo;
        // The recipients are not passed to runBackup directly: they are written to the project
        // settings in this folder under the name ERP, and the run finds them there.
        options.dataFolder = dm->paths().dataFolder;
        store::ProjectSettings s;
        store::OffsiteSettings o;
        o.recipients = destinatarios;
        s.setOffsite(QStringLiteral("ERP"), o);
        s.write(options.dataFolder);
        // Cleared just before the run, so assertions on the log see this run alone.
        linhas.clear();
        const auto db = store::readDatabaseProfile(dm->cds_DataBase);
        const auto perfil = store::readBackupProfile(dm->cds_Backups);
        ProcessRunner runner;
        return runBackup(db, perfil, RunNames::forProfile(perfil, kMomento, false), log, runner, options);
    }

    QString texto() const { return linhas.join(QLatin1Char('\n')); }
    QString novoBanco(const QString& name) const { return QDir::toNativeSeparators(pastaDados + QLatin1Char('/') + name); }
    qint64 clientesEm(const QString& path)
    {
        // Works on a copy of the profile, so the stored record still points at the original
        // database.
        store::DatabaseProfile p = store::readDatabaseProfile(dm->cds_DataBase);
        p.pathDatabase = path;
        db::Connection c;
        db::ConfiguraConexao(c, p, 0);
        c.open();
        return c.queryInteger(QStringLiteral("select count(*) from clientes"));
    }
};

TEST_F(Cifragem, UmaExecucaoComDestinatariosDeixaSoOArquivoCifradoQueORestauraComGbak)
{
    struct Caso
    {
        const char* what;
        bool compacta, emFluxo;
        bool maiusculas = false; // the key upper-cased, as a hand-edited settings file may hold it
    };
    int n = 0;
    // Covers both values of IS_COMPACT, the streamed and the step-by-step run, and a key in upper
    // case; the same checks apply to all four.
    for (const Caso& c : {Caso{"IS_COMPACT", true, true}, Caso{"without IS_COMPACT", false, true},
                          Caso{"one step after the other", true, false},
                          Caso{"an upper-case recipient", true, true, true}}) {
        SCOPED_TRACE(c.what);
        const bool compacta = c.compacta;
        // Each case produces the same file names, so what the previous one left must go, or it
        // could pass for this run's result.
        for (const QString& f : arquivos())
            QFile::remove(em(f));

        const RunOutcome r = executa(compacta, {c.maiusculas ? publica.toUpper() : publica}, c.emFluxo);
        // Confirms that the requested way was really taken, so that a silent fallback cannot hide
        // a broken stream.
        EXPECT_EQ(r.pipelined, c.emFluxo);

        ASSERT_TRUE(r.success) << texto().toStdString();
        const QString cifrado = kRun + QStringLiteral(".ZIP.age");
        // No backup file, archive or scratch database in the clear: only the
        // encrypted archive and the verbose files.
        EXPECT_EQ(arquivos(), (QStringList{cifrado, kRun + QStringLiteral(".rst"), QStringLiteral("Verbose_") + kRun + QStringLiteral(".log")}));
        EXPECT_EQ(r.archive, em(cifrado));
        EXPECT_EQ(r.result(), em(cifrado));
        // resultSha256 covers the encrypted file as stored, while streamSha256, checked further
        // down, covers the backup inside it.
        EXPECT_EQ(r.resultSha256, sha(em(cifrado)));
        EXPECT_EQ(QFileInfo(em(cifrado)).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
        EXPECT_TRUE(texto().contains(QStringLiteral("Finaliza cifragem do backup!"))) << texto().toStdString();
        EXPECT_TRUE(linhas.contains(QStringLiteral("Backup Executado com Sucesso!")));
        // The line must appear exactly when the profile did not ask for compression: a ZIP is made
        // anyway, because it is what gets encrypted.
        EXPECT_EQ(texto().contains(QStringLiteral("compactado para ser cifrado")), !compacta);

        // age itself, with the identity, gives back a ZIP whose .fbk gbak restores.
        const QString zip = tmp.filePath(QStringLiteral("decifrado.zip"));
        // A leftover from the previous case must not stand in for this decryption.
        QFile::remove(zip);
        runTool(QStringLiteral("age"), {QStringLiteral("-d"), QStringLiteral("-i"), identidade, QStringLiteral("-o"), zip, em(cifrado)});
        const QString fbk = tmp.filePath(kRun + QStringLiteral(".fbk"));
        QFile::remove(fbk);
        // An independent reader opens the ZIP, extracts its first entry to the temporary folder
        // and prints the hash of that entry, which is then compared with the extracted file.
        const QString entrada = runTool(QStringLiteral("/usr/bin/python3"),
                                        {QStringLiteral("-c"),
                                         QStringLiteral("import sys, zipfile, hashlib\n"
                                                        "z = zipfile.ZipFile(sys.argv[1])\n"
                                                        "z.extract(z.infolist()[0], sys.argv[2])\n"
                                                        "print(hashlib.sha256(z.read(z.infolist()[0])).hexdigest())\n"),
                                         zip, tmp.path()});
        // The entry is the backup stream: the one the restore took, when it ran in the stream.
        EXPECT_EQ(entrada, QString::fromLatin1(sha(fbk)));
        // Compared only for the streamed runs, where the run hashed the backup as it passed
        // through.
        if (c.emFluxo)
            EXPECT_EQ(entrada, QString::fromLatin1(r.streamSha256));
        // n numbers both databases of a case, R1 and P1 up to R4 and P4, so no restore meets an
        // existing file.
        const QString restaurado = novoBanco(QStringLiteral("R%1.FDB").arg(++n));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // gbak takes the password from this variable, which keeps it off the command line.
        env.insert(QStringLiteral("ISC_PASSWORD"), firebirdPassword());
        // The host before the path makes the server create the database, the same server
        // clientesEm then asks for the row count.
        runTool(QStringLiteral("/usr/bin/gbak"),
            {QStringLiteral("-c"), QStringLiteral("-user"), firebirdUser(), fbk, firebirdHost() + QLatin1Char(':') + restaurado}, env);
        EXPECT_EQ(clientesEm(restaurado), 6000);
        // The program's own restore reads this archive's shape as a stream too.
        ProcessRunner runner;
        RestoreOptions o;
        o.identityFile = identidade;
        // The hash reported by the backup goes into the restore, so the two sides are checked
        // against each other.
        o.expectedFileSha256 = r.resultSha256;
        const QString doPrograma = novoBanco(QStringLiteral("P%1.FDB").arg(n));
        const RestoreOutcome ro = restoreBackup(store::readDatabaseProfile(dm->cds_DataBase), em(cifrado), doPrograma, log, runner, o);
        ASSERT_TRUE(ro.success) << ro.message.toStdString();
        EXPECT_EQ(clientesEm(doPrograma), 6000);
    }
}

// age fails part-way (a stand-in that writes a little and exits 3): the run
// fails at its own step, with no plaintext and no part of an .age left.
TEST_F(Cifragem, UmaCifragemQueFalhaFalhaAExecucaoSemDeixarTextoClaro)
{
    QTemporaryDir ferramentas(testenv::trustedFolderTemplate());
    const QString falso = ferramentas.path();
    {
        QFile f(falso + QStringLiteral("/age"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Passes on the first 5000 bytes of its input as if they were ciphertext, complains on
        // standard error and exits with 3, so output already exists when the failure comes.
        f.write("#!/bin/sh\nhead -c 5000 >&1\necho 'age: error: disco cheio' >&2\nexit 3\n");
        f.close();
        // Without the execute permission the search through PATH would pass over this file and
        // find the real age.
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    // Put in front, so this age is found first while the other tools are still found in the rest
    // of PATH.
    qputenv("PATH", falso.toLocal8Bit() + ':' + path);
    // Restores PATH on any way out of the test, because the environment is shared with the tests
    // that follow in this process.
    const auto volta = qScopeGuard([&] { qputenv("PATH", path); });

    const RunOutcome r = executa(true, {publica});

    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.step, RunStep::Encryption);
    // The message has to carry both the exit code and the tool's own words, since either alone
    // says little about the cause.
    EXPECT_TRUE(r.errorText.contains(QStringLiteral("código 3"))) << r.errorText.toStdString();
    EXPECT_TRUE(r.errorText.contains(QStringLiteral("disco cheio"))) << r.errorText.toStdString();
    // The exact list proves the absence: no .fbk, no .ZIP and no partial .age, just the two
    // verbose files.
    EXPECT_EQ(arquivos(), (QStringList{kRun + QStringLiteral(".rst"), QStringLiteral("Verbose_") + kRun + QStringLiteral(".log")}))
        << texto().toStdString();
    EXPECT_TRUE(texto().contains(QStringLiteral("Erro na cifragem do backup : "))) << texto().toStdString();
    EXPECT_FALSE(linhas.contains(QStringLiteral("Backup Executado com Sucesso!")));
    EXPECT_EQ(stepText(RunStep::Encryption), QStringLiteral("cifragem do backup (age)"));
}

// A recipient a hand-edited settings file holds that is no public key never
// reaches age's command line: the run fails before gbak writes a byte in the clear.
TEST_F(Cifragem, UmDestinatarioInvalidoNasConfiguracoesFalhaSemTextoClaro)
{
    // "-e" has the form of a command-line option, so it shows what happens to a value that a tool
    // could take for a switch.
    const RunOutcome r = executa(true, {QStringLiteral("-e")});
    EXPECT_FALSE(r.success);
    EXPECT_EQ(r.step, RunStep::Encryption);
    EXPECT_TRUE(r.errorText.contains(QStringLiteral("destinatário da cifragem inválido"))) << r.errorText.toStdString();
    // The whole log is these two lines, so no step had begun when the recipient was refused.
    EXPECT_EQ(linhas, (QStringList{QStringLiteral("Erro ao executar o Backup : ") + r.errorText, QStringLiteral("Finaliza Backup ") + kRun}));
    EXPECT_TRUE(arquivos().isEmpty()) << arquivos().join(QLatin1Char(' ')).toStdString();
}

TEST(Destinatarios, SoChavesPublicasAgeSaoAceitasEUmaChavePrivadaNuncaVoltaNaMensagem)
{
    QTemporaryDir dir;
    const QString id = dir.filePath(QStringLiteral("id.txt"));
    runTool(QStringLiteral("age-keygen"), {QStringLiteral("-o"), id});
    const QString publica = runTool(QStringLiteral("age-keygen"), {QStringLiteral("-y"), id});
    // Takes the key line out of the file age-keygen wrote. value(0) gives an empty text when there
    // is none, which the assertion below catches instead of letting the later checks pass for
    // nothing.
    const QString secreta = readText(id).split(QLatin1Char('\n')).filter(QStringLiteral("AGE-SECRET-KEY-")).value(0).trimmed();
    ASSERT_FALSE(secreta.isEmpty());
    QString trocada = publica;
    // Swaps one character in the data part for another that the key's alphabet also allows. Length
    // and characters stay valid, so only the checksum can give it away.
    trocada[20] = trocada[20] == QLatin1Char('q') ? QLatin1Char('p') : QLatin1Char('q');

    struct Caso
    {
        QString texto;
        QStringList aceitos;  // when accepted
        QString problema;     // part of the message when refused
    };
    // Rows with an empty problema must be accepted. Blank lines and repeats are dropped, an
    // upper-case key comes back in lower case, and empty text is valid and gives no recipients.
    // One bad line refuses the whole text, even after a good key.
    const Caso casos[] = {
        {publica, {publica}, {}},
        {QStringLiteral("\n  %1  \n\n%1\n").arg(publica), {publica}, {}}, // blanks and a repeat
        {publica.toUpper(), {publica}, {}},
        {QString(), {}, {}},
        {QStringLiteral("\n \n"), {}, {}},
        {publica + QLatin1Char('\n') + secreta, {}, QStringLiteral("linha 2: é uma chave privada")},
        {secreta.toLower(), {}, QStringLiteral("linha 1: é uma chave privada")},
        {QStringLiteral("ssh-ed25519 AAAAC3Nza"), {}, QStringLiteral("não é uma chave pública age")},
        {QStringLiteral("-r"), {}, QStringLiteral("não é uma chave pública age")},
        {trocada, {}, QStringLiteral("dígito verificador")},
        {publica.left(40), {}, QStringLiteral("tamanho")},
        {publica.left(10) + publica.mid(10).toUpper(), {}, QStringLiteral("não é uma chave pública age")},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.texto.toStdString());
        // Filled beforehand, so the test also proves that accepted text clears an old message.
        QString problema = QStringLiteral("antes");
        const QStringList aceitos = recipientsFromText(c.texto, &problema);
        EXPECT_EQ(aceitos, c.aceitos);
        if (c.problema.isEmpty()) {
            EXPECT_TRUE(problema.isEmpty()) << problema.toStdString();
        } else {
            EXPECT_TRUE(problema.contains(c.problema)) << problema.toStdString();
            // Skips the 15 characters of "AGE-SECRET-KEY-", which a message may well name, and
            // looks for the 20 that follow. Case is ignored because one row gives the key in lower
            // case.
            EXPECT_FALSE(problema.contains(secreta.mid(15, 20), Qt::CaseInsensitive)) << "the secret key echoed";
        }
    }
}

// The restore of an encrypted archive streams age's output into gbak's
// create: with the identity the rows come back and both hashes are checked;
// a wrong identity, a changed byte or no identity leave no database.
TEST_F(Cifragem, ORestauroDoArquivoCifradoDecifraEmFluxoEConfereOsHashes)
{
    // One backup serves all the restores below, the good one and the four that must fail.
    const RunOutcome r = executa(true, {publica});
    ASSERT_TRUE(r.success) << texto().toStdString();
    const QString cifrado = r.archive;
    const store::DatabaseProfile db = store::readDatabaseProfile(dm->cds_DataBase);
    // Always expects the hashes of the original run, whatever file it is given; that is how the
    // changed copy is noticed.
    const auto restaura = [&](const QString& fonte, const QString& destino, const QString& id) {
        linhas.clear();
        ProcessRunner runner;
        RestoreOptions o;
        o.expectedSha256 = r.streamSha256;
        o.expectedFileSha256 = r.resultSha256;
        o.identityFile = id;
        // Lets the restore stop the tool that is running. The reference is valid because runner
        // lives until restoreBackup has returned.
        o.stopTool = [&runner] { runner.stop(); };
        return restoreBackup(db, fonte, destino, log, runner, o);
    };

    const QString bom = novoBanco(QStringLiteral("DO_AGE.FDB"));
    // The good case comes first: it proves that the archive, the identity and the hashes fit
    // together, so the failures below come from the one thing each case changes.
    const RestoreOutcome ok = restaura(cifrado, bom, identidade);
    ASSERT_TRUE(ok.success) << ok.message.toStdString() << "\n" << texto().toStdString();
    EXPECT_TRUE(ok.hashChecked);
    EXPECT_TRUE(ok.fileHashChecked);
    EXPECT_EQ(ok.sha256, r.streamSha256);
    EXPECT_EQ(ok.fileSha256, r.resultSha256);
    EXPECT_EQ(clientesEm(bom), 6000);
    // Nothing of the plaintext, nor of the identity, was put on disk or in the log.
    EXPECT_EQ(arquivos(), (QStringList{kRun + QStringLiteral(".ZIP.age"), kRun + QStringLiteral(".rst"), QStringLiteral("Verbose_") + kRun + QStringLiteral(".log")}));
    // Not even the path of the identity file may appear in the log.
    EXPECT_FALSE(texto().contains(identidade)) << texto().toStdString();
    EXPECT_FALSE(texto().contains(QStringLiteral("AGE-SECRET-KEY")));

    // Another key's identity.
    const QString outra = tmp.filePath(QStringLiteral("outra.txt"));
    runTool(QStringLiteral("age-keygen"), {QStringLiteral("-o"), outra});
    // A copy with one byte changed in its middle.
    const QString mudado = em(QStringLiteral("ERP201605031426.ZIP.age"));
    ASSERT_TRUE(QFile::copy(cifrado, mudado));
    {
        QFile f(mudado);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // getChar moves the position on by one, hence the second seek before writing. XOR with 1
        // flips the lowest bit, so the byte always differs and the file keeps its size.
        f.seek(f.size() / 2);
        char c = 0;
        f.getChar(&c);
        f.seek(f.size() / 2);
        f.putChar(char(c ^ 0x01));
    }
    struct Caso
    {
        const char* what;
        QString fonte, id;
        bool refused, mismatch;
        QString words;
    };
    // refused marks the cases without a usable identity file; a wrong identity is neither refused
    // nor a mismatch, since age itself fails on it. Only the changed byte is a hash mismatch.
    const Caso casos[] = {
        {"a wrong identity", cifrado, outra, false, false, QStringLiteral("age não decifrou o arquivo")},
        {"a changed byte", mudado, identidade, false, true, QStringLiteral("SHA-256 do arquivo cifrado")},
        {"no identity", cifrado, QString(), true, false, QStringLiteral("informe o arquivo de identidade age")},
        {"a missing identity", cifrado, tmp.filePath(QStringLiteral("nao-existe.txt")), true, false, QStringLiteral("identidade age não encontrado")},
    };
    int n = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.what);
        // A new name per case, FALHA_1 to FALHA_4, so a database found afterwards can only come
        // from that case.
        const QString destino = novoBanco(QStringLiteral("FALHA_%1.FDB").arg(++n));
        const RestoreOutcome f = restaura(c.fonte, destino, c.id);
        EXPECT_FALSE(f.success);
        EXPECT_EQ(f.refused, c.refused);
        EXPECT_EQ(f.hashMismatch, c.mismatch);
        EXPECT_TRUE(f.message.contains(c.words)) << f.message.toStdString();
        EXPECT_FALSE(QFileInfo::exists(destino)) << "a database was left";
    }
}
