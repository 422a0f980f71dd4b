/*
 * A combo box of colours that shows translated names but works with fixed colour words, kept as
 * each item's data. The constructor fills in the standard colours; setColorWord() selects one or
 * appends a single extra item for an unknown word, whose place is kept in `m_extraIndex`. A choice
 * by the user removes that extra item, unless it is the one chosen, and then emits the word.
 */
#include <varnhold/ui/ColorPopUpButton.h>

#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/ThreadRole.h>

#include <QPainter>
#include <QPixmap>
#include <QTranslator>

namespace varnhold {
namespace {

// The kit's own strings table, built into the kit library.
const char kTable[] = "VarnholdUi";
const QString kTableFolder = QStringLiteral(":/varnhold/translations");

struct StandardColor {
    const char *word;
    const char *name; // text key in the kit's table
    // Written without alpha; QColor(QRgb) ignores that part and makes the colour opaque.
    QRgb swatch;
};

// The colours a comment command takes, as a viewer draws them.
const StandardColor kColors[] = {
    { "white", "ColorWhite", 0xffffff },   { "red", "ColorRed", 0xff0000 },       { "pink", "ColorPink", 0xff8080 },
    { "orange", "ColorOrange", 0xffc000 }, { "yellow", "ColorYellow", 0xffff00 }, { "green", "ColorGreen", 0x00ff00 },
    { "cyan", "ColorCyan", 0x00ffff },     { "blue", "ColorBlue", 0x0000ff },     { "purple", "ColorPurple", 0xc000ff },
    { "black", "ColorBlack", 0x000000 },
};

QIcon swatch(QRgb rgb)
{
    QPixmap pixmap(16, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // A grey rim keeps white visible on a light list and black on a dark one.
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.setBrush(QColor(rgb));
    // A one-pixel outline reaches one pixel beyond the rectangle's width and height, so a 15 by 11
    // rectangle fills the 16 by 12 pixmap without losing its right and bottom edges.
    painter.drawRect(pixmap.rect().adjusted(0, 0, -1, -1));
    return QIcon(pixmap);
}

} // namespace

ColorPopUpButton::ColorPopUpButton(QWidget *parent)
    : QComboBox(parent)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    const std::unique_ptr<QTranslator> table = loadStringsTable(QString::fromLatin1(kTable), kTableFolder);
    for (const StandardColor &color : kColors) {
        // Without a table or a translation, the colour word itself serves as the name.
        QString name = table ? table->translate(kTable, color.name) : QString();
        if (name.isEmpty())
            name = QString::fromLatin1(color.word);
        addItem(swatch(color.swatch), name, QString::fromLatin1(color.word));
    }
    setCurrentIndex(-1);
    // `activated` comes from the user's choice only, so setColorWord() emits nothing. The extra
    // item is the last one, so removing it leaves the chosen index valid.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index != m_extraIndex)
            dropExtraItem();
        emit colorWordActivated(colorWord());
    });
}

QStringList ColorPopUpButton::standardColorWords()
{
    QStringList words;
    for (const StandardColor &color : kColors)
        words.append(QString::fromLatin1(color.word));
    return words;
}

QString ColorPopUpButton::colorWord() const
{
    return currentIndex() < 0 ? QString() : currentData().toString();
}

void ColorPopUpButton::setColorWord(const QString &word)
{
    // Dropped first, so that there is at most one extra item and the search below sees only the
    // standard colours.
    dropExtraItem();
    if (word.isEmpty()) {
        setCurrentIndex(-1);
        return;
    }
    for (int i = 0; i < count(); ++i) {
        // The match ignores case, and colorWord() then returns the item's own spelling: "RED"
        // selects red and reads back as "red".
        if (itemData(i).toString().compare(word, Qt::CaseInsensitive) == 0) {
            setCurrentIndex(i);
            return;
        }
    }
    addItem(word, word);
    m_extraIndex = count() - 1;
    setCurrentIndex(m_extraIndex);
}

void ColorPopUpButton::dropExtraItem()
{
    if (m_extraIndex < 0)
        return;
    const int extra = m_extraIndex;
    // Cleared before the removal, because removeItem() can change the current index and so run
    // slots that come back here.
    m_extraIndex = -1;
    removeItem(extra);
}

} // namespace varnhold
