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
    showValue(QVariant());
    connect(this, &QTimeEdit::timeChanged, this, [this](QTime t) {
        if (m_showing)
            return;
        if (m_blank) {
            m_blank = false;
            m_showing = true;
            setSpecialValueText(QString());
            m_showing = false;
        }
        Q_EMIT timeEdited(t);
    });
}

void TimeField::showValue(const QVariant& value)
{
    if (value.isValid() && !m_blank && time() == value.toTime())
        return; // leaves the user's typing alone
    m_showing = true;
    m_blank = !value.isValid();
    // The special text marks the minimum only while the field is null.
    setSpecialValueText(m_blank ? kVazio : QString());
    setTime(m_blank ? minimumTime() : value.toTime());
    m_showing = false;
}

void TimeField::leaveBlank()
{
    m_blank = false;
    m_showing = true;
    setSpecialValueText(QString());
    m_showing = false;
    Q_EMIT timeEdited(time());
}

void TimeField::keyPressEvent(QKeyEvent* event)
{
    const bool digito = !event->text().isEmpty() && event->text().at(0).isDigit();
    if (m_blank && !isReadOnly() && digito) {
        leaveBlank();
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
    if (m_blank && !isReadOnly())
        leaveBlank();
    QTimeEdit::stepBy(steps);
}

} // namespace tasks
