#pragma once
// The time picker "Horário": hours and minutes, and visibly empty while the
// field is null. Midnight stays a time of its own: the empty look is a mode,
// not the value 00:00.
#include <QTimeEdit>
#include <QVariant>

namespace tasks {

class TimeField : public QTimeEdit
{
    Q_OBJECT
public:
    explicit TimeField(QWidget* parent = nullptr);

    // Shows a time, or nothing for a null value.
    void showValue(const QVariant& value);
    bool isBlank() const { return m_blank; }

Q_SIGNALS:
    // The user chose a time.
    void timeEdited(QTime time);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void stepBy(int steps) override;

private:
    // Leaves the empty look for the user's input and stores what is shown.
    void leaveBlank();
    bool m_blank = true;
    bool m_showing = false;
};

} // namespace tasks
