#include "TimeField.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace tasks {

namespace {
const QString kVazio = QStringLiteral(" ");
}

TimeField::TimeField(QWidget* parent)
    : QTimeEdit(parent)
{
    setDisplayFormat(QStringLiteral("HH:mm"));
    setTimeRange(QTime(0, 0), QTime(23, 59, 59, 999));
    mostra(QVariant());
    connect(this, &QTimeEdit::timeChanged, this, [this](QTime t) {
        if (m_mostrando)
            return;
        if (m_vazio) {
            m_vazio = false;
            m_mostrando = true;
            setSpecialValueText(QString());
            m_mostrando = false;
        }
        Q_EMIT horarioEditado(t);
    });
}

void TimeField::mostra(const QVariant& value)
{
    if (value.isValid() && !m_vazio && time() == value.toTime())
        return; // leaves the user's typing alone
    m_mostrando = true;
    m_vazio = !value.isValid();
    // The special text marks the minimum only while the field is null.
    setSpecialValueText(m_vazio ? kVazio : QString());
    setTime(m_vazio ? minimumTime() : value.toTime());
    m_mostrando = false;
}

void TimeField::deixaVazio()
{
    m_vazio = false;
    m_mostrando = true;
    setSpecialValueText(QString());
    m_mostrando = false;
    Q_EMIT horarioEditado(time());
}

void TimeField::keyPressEvent(QKeyEvent* event)
{
    const bool digito = !event->text().isEmpty() && event->text().at(0).isDigit();
    if (m_vazio && !isReadOnly() && digito) {
        deixaVazio();
        setSelectedSection(QDateTimeEdit::HourSection); // typing starts with the hours
    } else if (!isReadOnly() && digito && lineEdit()->selectedText().contains(QLatin1Char(':'))) {
        // The whole time selected: Qt would take the digit as the whole text and
        // refuse it. A new time is typed from its hours, as into an empty field.
        setSelectedSection(QDateTimeEdit::HourSection);
    }
    QTimeEdit::keyPressEvent(event);
}

void TimeField::stepBy(int steps)
{
    if (m_vazio && !isReadOnly())
        deixaVazio();
    QTimeEdit::stepBy(steps);
}

} // namespace tasks
