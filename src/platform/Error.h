#pragma once
#include <QString>
#include <stdexcept>

namespace platform {

// The one exception type of the program: the text is what the user or the
// activity log sees.
class Error : public std::runtime_error
{
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// Raised when writing to a file fails (the activity log, a settings file).
class IoError : public Error
{
public:
    using Error::Error;
};

// Text of any exception, for log lines and message boxes.
inline QString errorText(const std::exception& e)
{
    if (auto z = dynamic_cast<const Error*>(&e))
        return z->message();
    return QString::fromLocal8Bit(e.what());
}

} // namespace platform