/*
 * Replaces a combo box's entries and selects one by its text.
 */
#include <varnhold/ui/PopUpFill.h>

#include <QComboBox>

namespace varnhold {

void fillPopUp(QComboBox *popup, const QStringList &titles, const QString &selected, const QString &placeholder)
{
    if (!popup)
        return;
    popup->clear();
    popup->addItems(titles);
    popup->setPlaceholderText(placeholder);
    // Text not found gives -1, which clears the selection and lets the placeholder show.
    popup->setCurrentIndex(popup->findText(selected));
}

} // namespace varnhold
