#pragma once
// A pop-up of output devices, as the preference panes offer them.
//
// Threads: main only (widgets).

#include <varnhold/AudioDevices.h>

#include <QString>

class QComboBox;

namespace varnhold {

// Fills `popup` with the names of `devices`, ordered by character codes whatever the user's
// language, and selects the stored name `selected`; a name that is none of them (an empty
// one, or a device that is gone) selects nothing and shows `placeholder`. The stored value
// is not changed. A null popup is left alone.
void fillAudioDevicePopUp(QComboBox *popup, const AudioDeviceMap &devices, const QString &selected,
                          const QString &placeholder);

} // namespace varnhold
