#pragma once
#include <QApplication>

namespace zvk {

// The busy cursor for as long as the object lives.
struct CursorOcupado
{
    CursorOcupado() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~CursorOcupado() { QApplication::restoreOverrideCursor(); }
    CursorOcupado(const CursorOcupado&) = delete;
    CursorOcupado& operator=(const CursorOcupado&) = delete;
};

} // namespace zvk
