/*
 * Fills a pop-up with the names of the given audio devices, sorted by QString::compare so that the
 * order does not depend on the map's own; the uids are left out.
 */
#include <varnhold/AudioDevicePopUp.h>

#include <varnhold/ui/PopUpFill.h>

#include <QStringList>

#include <algorithm>

namespace varnhold {

void fillAudioDevicePopUp(QComboBox *popup, const AudioDeviceMap &devices, const QString &selected,
                          const QString &placeholder)
{
    QStringList names;
    for (const auto &[name, uid] : devices)
        names.append(name);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.compare(b) < 0; });
    fillPopUp(popup, names, selected, placeholder);
}

} // namespace varnhold
