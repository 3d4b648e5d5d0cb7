/*
 * Fills a one-record settings table from a DatabaseProfile, for tests that need the profile as a
 * table record: the constructor appends the record and fills it, and preenche can overwrite the
 * profile's fields later, once the table is in edit.
 */
#pragma once
#include "db/ProfileRules.h"
#include "store/Tables.h"

namespace fbtest {

// A settings table holding the profile, stored or left in the edit buffer.
struct ProfileTable
{
    // Declared before t, which is given its address: members are built in this order and destroyed
    // in reverse, so formats outlives t.
    platform::Formats formats = platform::Formats::brazilian();
    store::Table t{QStringLiteral("cds_DataBase"), store::Tables::dataBaseFields(), &formats};

    explicit ProfileTable(const store::DatabaseProfile& p, bool grava = true)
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
    void preenche(const store::DatabaseProfile& p)
    {
        t.setAsString(QStringLiteral("NAME"), p.name);
        t.setAsString(QStringLiteral("PROTOCOLO"), p.protocolo);
        t.setAsString(QStringLiteral("SERVIDOR"), p.servidor);
        t.setAsString(QStringLiteral("PATH_DATABASE"), p.pathDatabase);
        t.setAsString(QStringLiteral("USER_NAME"), p.userName);
        t.setAsString(QStringLiteral("PASS_WORD"), p.password);
        t.setAsString(QStringLiteral("CHARACTER_SET"), p.characterSet);
        t.setAsString(QStringLiteral("ROLE"), p.role);
    }
};

} // namespace fbtest
