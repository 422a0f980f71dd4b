#pragma once
// The dictionary window's "Viewers" tab: the viewers of this run (id, handle name, last
// comment, newest first) and those set before, searchable; for the one selected, "the
// class's voice", "not read" or a voice of either method, stored in Speech's own table.
//
// Threads: main thread only.

#include "SpeechViewerVoices.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QTableWidget>

#include <functional>
#include <memory>

namespace varnhold {

class Bundle;

class SpeechViewersPage {
public:
    // Finds its widgets below `root`; `text` gives the translated texts.
    SpeechViewersPage(QWidget *root, const std::shared_ptr<Bundle> &bundle, std::function<QString(const char *)> text);

    void setVoices(SpeechViewerVoices *voices);
    // Refills the rows (kept: the search and the selection's viewer).
    void reload();
    // Stores the choice at `index` of the voice pop-up for the selected viewer.
    void choose(int index);

private:
    void selected();
    QString describe(const ViewerVoice &voice) const;

    std::function<QString(const char *)> m_text;
    SpeechViewerVoices *m_voices = nullptr;
    QPointer<QLineEdit> m_search;
    QPointer<QTableWidget> m_table;
    QPointer<QComboBox> m_choice;
};

} // namespace varnhold
