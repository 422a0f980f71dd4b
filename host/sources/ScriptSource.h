#pragma once
// A play script as a source of comments for the main window: its start, comment and
// disconnect lines, in order, all at once when the source starts (a comment without a
// date takes the script's time, which its clock and advance lines and dated comments move,
// as in `play`). Settings and menu lines are skipped: the window runs on its own clock and
// the user holds the menus.
//
// On a manual clock (a picture of the window, the same every run) the source moves the
// clock to each line's time before it hands the line on (the plug-ins' timers due by then
// run), and calls `settle` after each, so that what the plug-ins do with a comment is dated
// at that comment.

#include "ViewerEventSource.h"

#include <functional>
#include <memory>

namespace varnhold {

class Clock;

class ScriptSource final : public ViewerEventSource {
public:
    ScriptSource(QString path, std::shared_ptr<Clock> clock, std::function<void()> settle = {});
    // Refused whole, with the file's line and reason, when the script is malformed.
    bool start(Sink sink, QString *error) override;
    void stop() override { }
    QString description() const override;

private:
    QString m_path;
    std::shared_ptr<Clock> m_clock;
    std::function<void()> m_settle;
};

} // namespace varnhold
