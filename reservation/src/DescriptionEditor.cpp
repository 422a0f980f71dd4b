/*
 * Edits the description as HTML source: a chosen colour, size or style puts tags round the
 * selection, and a line break replaces it. The actions differ only in the strings they hand to
 * wrapSelection, which makes the edit. bind has to run first, since until then the widget pointers
 * are null and the actions return without effect. Return takes a longer way: the event filter
 * passes it to the callback given to bind, and doCommandBySelector answers that command. The
 * preview swaps the source for its rendering and keeps the source in m_savedDescription until it
 * is switched off.
 */
#include "DescriptionEditor.h"

#include "PopUpTags.h"

#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QUrl>

#include <optional>

namespace varnhold {
namespace {

// The description's document: the preview shows the HTML as it stands and never fetches
// what it names.
class NoFetchDocument final : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl &) override { return QVariant(); }
};

// Return in the description becomes the text view's "insertNewline:" command.
class ReturnKeyFilter final : public QObject {
public:
    ReturnKeyFilter(QObject *parent, std::function<bool(QObject *, const QString &)> command)
        : QObject(parent)
        , m_command(std::move(command))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            // The main Return key and the keypad's Enter both count, whatever modifiers are held.
            // The command's answer decides the key's fate: true uses it up, false lets the text
            // view insert its own line break.
            if (key == Qt::Key_Return || key == Qt::Key_Enter)
                return m_command(watched, DescriptionEditor::kInsertNewline);
        }
        return false;
    }

private:
    std::function<bool(QObject *, const QString &)> m_command;
};

QFont previewFont()
{
    QFont font(QStringLiteral("Hiragino Maru Gothic Pro"), 12);
    // The list is tried in order, so the second family serves where the first is not installed.
    font.setFamilies({ QStringLiteral("Hiragino Maru Gothic Pro"), QStringLiteral("Noto Sans CJK JP") });
    return font;
}

// Font and colour over the whole text, outside the undo history.
void applyTextAttributes(QTextEdit *view, const std::optional<QFont> &font)
{
    QTextCursor cursor(view->document());
    cursor.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setForeground(Qt::black);
    if (font)
        format.setFont(*font);
    // A merge writes only the properties set in the format, so without a font the text keeps the
    // one it has. The colour set on the view afterwards covers what is typed next.
    cursor.mergeCharFormat(format);
    view->setTextColor(Qt::black);
}

} // namespace

void setDescriptionText(QTextEdit *view, const QString &text)
{
    view->setPlainText(text);
    applyTextAttributes(view, std::nullopt);
}

void DescriptionEditor::bind(QTextEdit *description, QComboBox *color, QComboBox *size, QLineEdit *colorCode,
                             std::function<bool(QObject *, const QString &)> command)
{
    m_description = description;
    m_popupColor = color;
    m_popupSize = size;
    m_txtfldHTMLColorCode = colorCode;
    setTags(m_popupColor, { kRestingTag, 101, 102, 103, 104, 105, 106, 107, kCustomColorTag });
    setTags(m_popupSize, { kRestingTag, 101, 102, 103, 104 });
    // The new document replaces the view's current one, so text set before bind no longer shows.
    // The view is its parent and deletes it; the same holds for the filter below.
    m_description->setDocument(new NoFetchDocument(m_description));
    m_description->setAcceptRichText(false);
    m_description->installEventFilter(new ReturnKeyFilter(m_description, std::move(command)));
}

// With "b" selected in "abc", bold gives "a<b>b</b>c" and leaves the caret at 9, behind the
// closing tag. Without a selection the tags go in at the caret with nothing between them.
void DescriptionEditor::wrapSelection(const QString &before, const QString &after, bool keepSelected)
{
    if (!m_description || m_description->isReadOnly())
        return;
    QTextCursor cursor = m_description->textCursor();
    // The selected part is cut from the plain text because QTextCursor::selectedText() would give
    // U+2029 for a line break instead of a line feed. Cursor positions serve as indexes here, as a
    // block's end takes one character in both.
    const QString selected = keepSelected
        ? m_description->toPlainText().mid(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart())
        : QString();
    // One edit block: undone in one step like typing.
    cursor.beginEditBlock();
    cursor.insertText(before + selected + after);
    cursor.endEditBlock();
    m_description->setTextCursor(cursor);
}

void DescriptionEditor::colorChoosed()
{
    if (!m_popupColor)
        return;
    const int tag = selectedTag(m_popupColor);
    std::optional<QString> value;
    if (tag >= 101 && tag <= 107)
        value = m_popupColor->currentText().toLower();
    else if (tag == kCustomColorTag && m_txtfldHTMLColorCode)
        value = m_txtfldHTMLColorCode->text();
    // The value is read before this line, since resetting the pop-up changes both its current tag
    // and its text. Should the reset call back into this method, the resting tag yields no value
    // and nothing is wrapped a second time.
    selectTag(m_popupColor, kRestingTag);
    if (value)
        wrapSelection(QStringLiteral("<font color=\"") + *value + QStringLiteral("\">"), QStringLiteral("</font>"));
}

void DescriptionEditor::sizeChoosed()
{
    if (!m_popupSize)
        return;
    const int tag = selectedTag(m_popupSize);
    std::optional<QString> value;
    if (tag >= 101 && tag <= 104)
        value = m_popupSize->currentText().toLower();
    selectTag(m_popupSize, kRestingTag);
    if (value)
        wrapSelection(QStringLiteral("<font size=\"") + *value + QStringLiteral("\">"), QStringLiteral("</font>"));
}

void DescriptionEditor::bold()
{
    wrapSelection(QStringLiteral("<b>"), QStringLiteral("</b>"));
}

void DescriptionEditor::oblique()
{
    wrapSelection(QStringLiteral("<i>"), QStringLiteral("</i>"));
}

void DescriptionEditor::strikeLine()
{
    wrapSelection(QStringLiteral("<s>"), QStringLiteral("</s>"));
}

void DescriptionEditor::underline()
{
    wrapSelection(QStringLiteral("<u>"), QStringLiteral("</u>"));
}

void DescriptionEditor::newline()
{
    wrapSelection(QStringLiteral("<br />"), QString(), false);
}

bool DescriptionEditor::doCommandBySelector(QObject *view, const QString &command)
{
    if (view != m_description.data() || command != kInsertNewline)
        return false;
    // True is returned even when wrapSelection declines because the view is read-only, so Return
    // is used up there too.
    wrapSelection(QStringLiteral("<br />\n"), QString(), false);
    return true;
}

void DescriptionEditor::setPreview(bool on)
{
    QTextEdit *description = m_description;
    if (!description)
        return;
    // Set before the callback, so that previewOn() already gives the new state inside it.
    m_previewOn = on;
    if (onPreview)
        onPreview(on);
    if (on) {
        // The source is saved before setHtml replaces it, because the typed tags cannot be
        // recovered from the rendered document.
        m_savedDescription = description->toPlainText();
        description->setHtml(m_savedDescription);
        applyTextAttributes(description, previewFont());
        description->setReadOnly(true);
    } else {
        description->setPlainText(m_savedDescription);
        applyTextAttributes(description, previewFont());
        description->setReadOnly(false);
    }
}

} // namespace varnhold
