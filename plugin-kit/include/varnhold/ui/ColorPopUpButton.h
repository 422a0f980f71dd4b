#pragma once
// A pop-up button for a colour setting: lists the service's comment colours by their
// translated names with a swatch, and hands out the word to store ("green"), never the
// name shown. A stored word is matched regardless of letter case ("Green" shows as green);
// a word the list does not know is shown as itself, as an extra item, until the user
// picks another. Showing a word never stores anything.
//
// In a layout: <widget class="ColorPopUpButton"> with a "defaultsKey" property binds it to
// a text setting like any other control (DefaultsBinding). Main thread only.

#include <QComboBox>

namespace varnhold {

class ColorPopUpButton : public QComboBox {
    Q_OBJECT
public:
    explicit ColorPopUpButton(QWidget *parent = nullptr);

    // The words offered, in the order of the list.
    static QStringList standardColorWords();

    // The word of the selected item; empty when none is selected.
    QString colorWord() const;
    // Selects the item for `word` (letter case aside); empty selects nothing.
    void setColorWord(const QString &word);

signals:
    // The user picked an item.
    void colorWordActivated(const QString &word);

private:
    void dropExtraItem();

    int m_extraIndex = -1;
};

} // namespace varnhold
