#pragma once
// The description's editing aids in the reservation window: the selection wrapped in HTML
// tags (colour, size, bold, oblique, strike-through, underline), a line break from its
// button or from Return ("insertNewline:": "<br />" and a line feed), and the preview, which
// shows the HTML read-only in the preview font and never fetches what it names (images,
// style sheets), neither from the network nor from local files. A wrap is one edit, undone
// in one step like typing; nothing is wrapped while the preview shows.
//
// Threads: main thread.

#include <QPointer>
#include <QString>

#include <functional>

class QComboBox;
class QLineEdit;
class QObject;
class QTextEdit;

namespace varnhold {

// The description's text, black over the whole text, outside the undo history.
void setDescriptionText(QTextEdit *view, const QString &text);

class DescriptionEditor {
public:
    static inline const QString kInsertNewline = QStringLiteral("insertNewline:");
    // The tag the colour and size pop-ups rest on, and the colour pop-up's "custom" item
    // (the colour code field's value).
    static constexpr int kRestingTag = 10;
    static constexpr int kCustomColorTag = 11;

    // Tags the pop-ups and gives the description its document; Return in the description
    // goes to `command` (the window's doCommandBySelector).
    void bind(QTextEdit *description, QComboBox *color, QComboBox *size, QLineEdit *colorCode,
              std::function<bool(QObject *view, const QString &command)> command);

    void colorChoosed();
    void sizeChoosed();
    void bold();
    void oblique();
    void strikeLine();
    void underline();
    void newline();
    // True when it handled `command` in the description.
    bool doCommandBySelector(QObject *view, const QString &command);
    void setPreview(bool on);
    bool previewOn() const { return m_previewOn; }

    // Told when the preview turns on or off, before the text changes.
    std::function<void(bool on)> onPreview;

private:
    // Replaces the selection by before + selected text (or nothing) + after, as typing does.
    void wrapSelection(const QString &before, const QString &after, bool keepSelected = true);

    QPointer<QTextEdit> m_description;
    QPointer<QComboBox> m_popupColor;
    QPointer<QComboBox> m_popupSize;
    QPointer<QLineEdit> m_txtfldHTMLColorCode;
    QString m_savedDescription;
    bool m_previewOn = false;
};

} // namespace varnhold
