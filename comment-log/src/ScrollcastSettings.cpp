/*
 * Defines the keys once, so the folder chooser and the logger share them.
 */
#include "ScrollcastSettings.h"

namespace varnhold {

const QString PrefKeyScrollcastPath = QStringLiteral("ScrollcastScrollcastPath");
const QString PrefKeyScrollcastMaxComments = QStringLiteral("ScrollcastMaxComments");

} // namespace varnhold
