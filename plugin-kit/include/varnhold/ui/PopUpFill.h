#pragma once
// Filling a pop-up from a list of titles and a stored choice.
//
// Threads: main only (widgets).

#include <QString>
#include <QStringList>

class QComboBox;

namespace varnhold {

// Replaces the items of `popup` with `titles` and selects the one equal to `selected`; when
// none is, nothing is selected and the pop-up shows `placeholder`. A null popup is left alone.
void fillPopUp(QComboBox *popup, const QStringList &titles, const QString &selected, const QString &placeholder);

} // namespace varnhold
