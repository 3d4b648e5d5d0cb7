// A server that accepts the connection and never answers: the test answers no
// once the connect timeout has passed. The test's own time limit in CMake is
// what fails a client that would wait longer.
#include "ProfileTable.h"
#include "db/ConexoesPerfil.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Accepts connections on 127.0.0.1 and never says a word.
class ServidorMudo
{
public:
    ServidorMudo()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(m_fd, 8) != 0
            || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("listener");
        m_porta = ntohs(a.sin_port);
        m_thread = std::thread([this] {
            while (!m_fim) {
                pollfd p{m_fd, POLLIN, 0};
                if (::poll(&p, 1, 100) > 0) {
                    const int c = ::accept(m_fd, nullptr, nullptr);
                    if (c >= 0) {
                        m_aceitas.push_back(c); // held open, never answered
                        ++m_quantas;
                    }
                }
            }
        });
    }
    ~ServidorMudo()
    {
        m_fim = true;
        m_thread.join();
        for (int c : m_aceitas)
            ::close(c);
        ::close(m_fd);
    }
    int porta() const { return m_porta; }
    int aceitas() const { return m_quantas; }

private:
    int m_fd = -1;
    int m_porta = 0;
    std::atomic<bool> m_fim{false};
    std::vector<int> m_aceitas; // the listener thread's own until it ends
    std::atomic<int> m_quantas{0};
    std::thread m_thread;
};

TEST(ConexaoTempoLimite, ServidorQueNuncaRespondeDaNao)
{
    ServidorMudo mudo;
    store::DatabaseProfile p;
    p.name = QStringLiteral("MUDO");
    p.protocolo = QStringLiteral("1");
    p.servidor = QStringLiteral("127.0.0.1/%1").arg(mudo.porta());
    p.pathDatabase = QStringLiteral("/tmp/nada.fdb");
    p.userName = testenv::firebirdUser();
    p.password = testenv::firebirdPassword();
    p.characterSet = QStringLiteral("NONE ");
    fbtest::ProfileTable tabela(p);
    db::ConexoesPerfil slots;
    EXPECT_FALSE(db::TestaConexao(tabela.t, slots)); // after Connection::TempoLimiteConexao seconds
    EXPECT_GE(mudo.aceitas(), 1);
}

} // namespace
