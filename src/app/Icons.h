#pragma once
#include <QIcon>

namespace app {

// Drawn icons of the navigation tree and the tool bars.
enum class Icone { BancoConectado, BancoDesconectado, SecaoBackup, Conectar, Desconectar, Testar };
QIcon icone(Icone which);

} // namespace app
