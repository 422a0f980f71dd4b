#pragma once
// The dictionary window: the words and readings of the learning dictionary in two columns,
// with Add and Delete. It shows the dictionary object the plug-in holds and follows it: a
// reload at a connection start, a teach or forget command and its own edits refill the
// rows, and every edit goes through the dictionary, which saves it at once.
//
// Threads: main thread only; the dictionary's news from the comment thread is posted here.

#include "LearningDictionary.h"

#include "platform/ui/ViewController.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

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

protected:
    void viewDidLoad() override;

private:
    QString text(const char *key) const;
    void reloadRows();

    std::shared_ptr<Bundle> pluginBundle;
    LearningDictionary *m_dictionary = nullptr;
    // The word of the row last selected.
    std::optional<QString> selectedRow;
    QPointer<QTableWidget> tableviewDictionary;
    QPointer<QLineEdit> txtfiledWord;
    QPointer<QLineEdit> txtfldPhonetic;
};

} // namespace varnhold
