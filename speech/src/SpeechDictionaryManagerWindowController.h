#pragma once
// The dictionary window: the words and readings of the learning dictionary in two columns,
// with Add and Delete. It shows the dictionary object the plug-in holds and follows it: a
// reload at a connection start, a teach or forget command and its own edits refill the
// rows, and every edit goes through the dictionary, which saves it at once.
//
// A third column and the line under the table say which viewer taught a word, in which
// comment and when; the viewer pop-up shows one viewer's words, Undo takes back the latest
// command (of that viewer), and "Forget all" takes back every word the chosen viewer taught.
//
// Import and Export read and write dictionary files (DictionaryFile.h); an import shows
// what it would change and writes only when the user agrees. The "Viewers" tab is
// SpeechViewersPage.
//
// Threads: main thread only; the dictionary's news from the comment thread is posted here.

#include "LearningDictionary.h"
#include "SpeechViewersPage.h"

#include <varnhold/ui/ViewController.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <functional>
#include <memory>
#include <optional>

namespace varnhold {

class SpeechDictionaryManagerWindowController final : public ViewController {
public:
    SpeechDictionaryManagerWindowController(const std::shared_ptr<Bundle> &bundle,
                                            std::shared_ptr<UserDefaults> defaults);
    ~SpeechDictionaryManagerWindowController() override;

    // Shows the window (loading it on first use) and brings it forward.
    void showWindow();
    QWidget *window() { return view(); }

    LearningDictionary *dictionary() const { return m_dictionary; }
    void setDictionary(LearningDictionary *dictionary);
    void addEntry();
    void deleteEntry();
    bool shouldSelectRow(int row);
    // Undo of the latest command of the chosen viewer (of anyone while none is chosen).
    void undoLearning();
    // Every word the chosen viewer (one with an id) taught goes back to its earlier reading.
    void forgetAllByViewer();
    // The viewers' table the "Viewers" tab shows and edits.
    void setViewerVoices(SpeechViewerVoices *voices);
    // Writes the dictionary to `path`; what to tell the user.
    QString exportTo(const QString &path);
    // Reads `path`, asks `confirm` with what it would change and imports when it agrees;
    // what to tell the user (a malformed file: which line).
    QString importFrom(const QString &path);
    // Asked before an import writes (default: a message box); true to write.
    std::function<bool(const QString &preview)> confirmImport;

protected:
    void viewDidLoad() override;

private:
    QString text(const char *key) const;
    void reloadRows();
    void fillViewers(const LearningRecords &history);
    void viewerChosen();
    void showTeacher(const QString &word);
    QString viewerName(const QString &viewer) const;

    std::shared_ptr<Bundle> m_pluginBundle;
    LearningDictionary *m_dictionary = nullptr;
    // The word of the row last selected.
    std::optional<QString> m_selectedRow;
    QPointer<QTableWidget> m_tableviewDictionary;
    QPointer<QLineEdit> m_txtfiledWord;
    QPointer<QLineEdit> m_txtfldPhonetic;
    QPointer<QComboBox> m_popupViewer;
    QPointer<QLabel> m_labelTaughtDetail;
    QPointer<QPushButton> m_buttonForgetViewer;
    // The viewer whose words are shown (nullopt: everyone's; empty: those without an id).
    ViewerFilter m_viewer;
    // Who taught each word shown.
    QHash<QString, LearningRecord> m_teachers;
    SpeechViewerVoices *m_viewerVoices = nullptr;
    std::unique_ptr<SpeechViewersPage> m_viewersPage;
};

} // namespace varnhold
