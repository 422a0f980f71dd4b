#pragma once
// The main window's controls for a replay: pause, speed (1×, 2×, 4×, 16×, instant) and a
// slider showing where in the recording it is. Dragging the slider forward seeks there (the
// comments on the way come as past comments); it does not go back.
//
// Ownership: the window owns it and deletes it before the source whose control it steers.
// Main thread only.

#include <QWidget>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;

namespace varnhold {

class ReplayControl;

class ReplayTransport final : public QWidget {
    Q_OBJECT
public:
    ReplayTransport(ReplayControl &control, QWidget *parent = nullptr);

    // Brings the slider and the position up to date (a timer does it four times a second).
    void refresh();

private:
    void seekToSlider();

    ReplayControl &m_control;
    QPushButton *m_pause;
    QComboBox *m_speed;
    QSlider *m_position;
    QLabel *m_time;
};

} // namespace varnhold
