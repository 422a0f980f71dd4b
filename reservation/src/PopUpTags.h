#pragma once
// The window's pop-ups carry a tag per item (the layout's order): what an item means,
// whatever its localised title.
//
// Threads: main thread.

#include <QComboBox>
#include <QList>

namespace varnhold {

inline void setTags(QComboBox *popup, const QList<int> &tags)
{
    for (int i = 0; i < popup->count() && i < tags.size(); ++i)
        popup->setItemData(i, tags[i]);
}

// -1 without a selection.
inline int selectedTag(QComboBox *popup)
{
    return popup->currentIndex() < 0 ? -1 : popup->currentData().toInt();
}

inline void selectTag(QComboBox *popup, int tag)
{
    popup->setCurrentIndex(popup->findData(tag));
}

} // namespace varnhold
