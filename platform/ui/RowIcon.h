#pragma once
// The icon of a row in a list (a pane in the preferences window): the image on a light
// rounded tile, the same in every mode, so that the style neither tints it on a selected
// row nor loses a dark or highlight-coloured image on the highlight or in a dark theme.

#include <QIcon>
#include <QImage>

namespace varnhold {

QIcon rowIcon(const QImage &image, int size);

} // namespace varnhold
