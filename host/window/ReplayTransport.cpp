/*
 * Steers a replay through ReplayControl and keeps no replay state of its own. User actions write
 * to the control, and refresh(), run after most of them and by a timer, reads pause state and
 * position back into the widgets. The slider counts whole seconds from the start of the recording,
 * while the control counts nanoseconds.
 */
#include "ReplayTransport.h"

#include "CommentListModel.h"
#include "ReplayControl.h"

#include <varnhold/time/Clock.h>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimer>

#include <cmath>

namespace varnhold {

ReplayTransport::ReplayTransport(ReplayControl &control, QWidget *parent)
    : QWidget(parent)
    , m_control(control)
{
    setObjectName(QStringLiteral("replayTransport"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pause = new QPushButton(this);
    m_pause->setObjectName(QStringLiteral("btnPauseReplay"));
    m_pause->setCheckable(true);
    m_pause->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Space));
    m_pause->setToolTip(
        tr("Pause or go on with the replay (%1)").arg(m_pause->shortcut().toString(QKeySequence::NativeText)));
    connect(m_pause, &QPushButton::toggled, this, [this](bool paused) {
        m_control.setPaused(paused);
        refresh();
    });
    m_speed = new QComboBox(this);
    m_speed->setObjectName(QStringLiteral("popupReplaySpeed"));
    for (const double speed : { 1.0, 2.0, 4.0, 16.0 })
        m_speed->addItem(tr("%1×").arg(speed), speed);
    m_speed->addItem(tr("Instant"), 0.0);
    const double speed = m_control.speed();
    // A speed outside the list gives -1: for 3 a sixth entry is added and selected at index 5. A
    // speed of 0 finds "Instant", whose data is 0.0.
    int current = m_speed->findData(speed);
    if (current < 0) {
        m_speed->addItem(tr("%1×").arg(speed), speed); // as the command line asked
        current = m_speed->count() - 1;
    }
    m_speed->setCurrentIndex(current);
    m_speed->setToolTip(tr("Replay speed"));
    connect(m_speed, &QComboBox::activated, this,
            [this](int index) { m_control.setSpeed(m_speed->itemData(index).toDouble()); });
    m_position = new QSlider(Qt::Horizontal, this);
    m_position->setObjectName(QStringLiteral("sliderReplayPosition"));
    m_position->setToolTip(tr("Where the replay is; drag forward to skip ahead (skipped comments are shown as past "
                              "comments, not handed to the plug-ins)"));
    // Whole seconds, rounded down: a recording of 90.5 s gives 0 to 90. An end before the start
    // gives an empty range instead of a negative one.
    m_position->setRange(
        0, int(std::max<std::int64_t>(0, (m_control.endNanos() - m_control.startNanos()) / kNanosPerSecond)));
    m_position->setPageStep(60);
    connect(m_position, &QSlider::sliderReleased, this, &ReplayTransport::seekToSlider);
    // The signal comes before the slider's value takes on the new position, so the seek is put off
    // to the next pass of the event loop, when value() is current.
    connect(m_position, &QSlider::actionTriggered, this, [this](int action) {
        // Keys and clicks beside the handle; a drag seeks when it is let go.
        if (action != QAbstractSlider::SliderMove)
            QTimer::singleShot(0, this, &ReplayTransport::seekToSlider);
    });
    m_time = new QLabel(this);
    m_time->setObjectName(QStringLiteral("labelReplayPosition"));
    layout->addWidget(m_pause);
    layout->addWidget(m_speed);
    layout->addWidget(m_position, 1);
    layout->addWidget(m_time);

    auto *timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &ReplayTransport::refresh);
    timer->start(250);
    refresh();
}

void ReplayTransport::seekToSlider()
{
    // Widened before multiplying, because three seconds in nanoseconds already exceed a 32-bit
    // int.
    const std::int64_t target = m_control.startNanos() + std::int64_t(m_position->value()) * kNanosPerSecond;
    // At 90.7 s a handle left on 90 gives a target of 90.0 s, so no seek happens; refresh() then
    // puts the handle back to the replay's position.
    if (target > m_control.positionNanos())
        m_control.seek(target);
    refresh();
}

void ReplayTransport::refresh()
{
    const bool paused = m_control.paused();
    m_pause->setText(paused ? tr("Play") : tr("Pause"));
    if (m_pause->isChecked() != paused) {
        // Without the blocker, setChecked() would emit toggled and write the state just read back
        // to the control.
        const QSignalBlocker quiet(m_pause);
        m_pause->setChecked(paused);
    }
    const qint64 at = (m_control.positionNanos() - m_control.startNanos()) / kNanosPerSecond;
    // A handle being dragged is left alone, or the timer would pull it away from the user. The
    // label goes on showing the replay's position, not the handle's.
    if (!m_position->isSliderDown()) {
        const QSignalBlocker quiet(m_position);
        m_position->setValue(int(at));
    }
    m_time->setText(
        tr("%1 / %2").arg(CommentListModel::elapsedText(at), CommentListModel::elapsedText(m_position->maximum())));
}

} // namespace varnhold
