#include "ScrollcastSettings.h"

namespace varnhold {

const QString PrefKeyScrollcastPath = QStringLiteral("ScrollcastScrollcastPath");

} // namespace varnhold
