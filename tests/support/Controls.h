#pragma once
// The panels keep their controls private; a test reaches one by its object
// name, which is the name the control has in the code. The search starts at
// a root (a window, a panel, a tab) and must find exactly one object of that
// name below it, so a test starts at the panel when two panels of a window
// have a control of the same name.
#include <QObject>
#include <QString>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace testenv {

// The one object named `name` below `root`, as a T. A missing, repeated or
// mistyped name fails the test with the name, and ends it.
template<class T>
T* control(QObject& root, const QString& name)
{
    const QList<QObject*> found = root.findChildren<QObject*>(name);
    std::string fault;
    if (found.isEmpty())
        fault = "no control named ";
    else if (found.size() > 1)
        fault = std::to_string(found.size()) + " controls named ";
    else if (!qobject_cast<T*>(found.front()))
        fault = std::string("not a ") + T::staticMetaObject.className() + ": the control named ";
    if (!fault.empty()) {
        fault += "\"" + name.toStdString() + "\" under \"" + root.objectName().toStdString() + "\" ("
                 + root.metaObject()->className() + ")";
        ADD_FAILURE() << fault;
        throw std::runtime_error(fault);
    }
    return static_cast<T*>(found.front());
}

template<class T>
T* control(QObject* root, const QString& name)
{
    if (!root) {
        const std::string fault = "no root to look for the control \"" + name.toStdString() + "\" in";
        ADD_FAILURE() << fault;
        throw std::runtime_error(fault);
    }
    return control<T>(*root, name);
}

template<class T, class Owner>
T* control(const std::unique_ptr<Owner>& root, const QString& name)
{
    return control<T>(root.get(), name);
}

} // namespace testenv
