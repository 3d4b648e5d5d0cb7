#pragma once
#include "db/ProfileRules.h"
#include "store/Tables.h"

namespace fbtest {

// A settings table holding the profile, stored or left in the edit buffer.
struct ProfileTable
{
    zvk::Formats formats = zvk::Formats::brazilian();
    store::Table t{QStringLiteral("cds_DataBase"), store::Tables::camposDataBase(), &formats};

    explicit ProfileTable(const db::Perfil& p, bool grava = true)
    {
        t.open();
        t.append();
        t.setAsString(QStringLiteral("VERSION"), QStringLiteral("2.5"));
        t.setAsString(QStringLiteral("PATH_LIBRARY"), QStringLiteral("/usr/bin"));
        t.setAsString(QStringLiteral("PAGE_SIZE"), QStringLiteral("4096"));
        t.setAsString(QStringLiteral("SWEEP_INTERVAL"), QStringLiteral("20000"));
        preenche(p);
        if (grava)
            t.post();
    }
    void preenche(const db::Perfil& p)
    {
        t.setAsString(QStringLiteral("NAME"), p.NAME);
        t.setAsString(QStringLiteral("PROTOCOLO"), p.PROTOCOLO);
        t.setAsString(QStringLiteral("SERVIDOR"), p.SERVIDOR);
        t.setAsString(QStringLiteral("PATH_DATABASE"), p.PATH_DATABASE);
        t.setAsString(QStringLiteral("USER_NAME"), p.USER_NAME);
        t.setAsString(QStringLiteral("PASS_WORD"), p.PASS_WORD);
        t.setAsString(QStringLiteral("CHARACTER_SET"), p.CHARACTER_SET);
        t.setAsString(QStringLiteral("ROLE"), p.ROLE);
    }
};

} // namespace fbtest
