/*
 * Shows a learning dictionary as a table that can be filtered by viewer, and passes the user's
 * edits, undos, imports and exports on to it. Rows are not patched one by one: an edit changes the
 * dictionary, then reloadRows() rebuilds the viewer pop-up, the teachers, the table and the detail
 * line from it. The dictionary's observer posts the same reload to the main thread. The chosen
 * viewer and the selected word are kept by value between reloads, as row numbers change with each
 * refill. The dictionary and the viewers' table are held as plain pointers and belong to someone
 * else.
 */
#include "SpeechDictionaryManagerWindowController.h"

#include "DictionaryFile.h"

#include <varnhold/PluginSkeleton.h>
#include <varnhold/foundation/Bundle.h>
#include <varnhold/foundation/ThreadRole.h>

#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMetaObject>
#include <QSet>
#include <QSignalBlocker>
#include <QTabWidget>

#include <algorithm>
#include <vector>

namespace varnhold {

SpeechDictionaryManagerWindowController::SpeechDictionaryManagerWindowController(const std::shared_ptr<Bundle> &bundle,
                                                                                 std::shared_ptr<UserDefaults> defaults)
    : ViewController(QStringLiteral("SpeechDictionaryManagerWindow"), bundle, std::move(defaults))
    , m_pluginBundle(bundle)
{
}

// The observer captures this object, so it is taken off before the object goes. The dictionary
// must still exist here unless setDictionary(nullptr) was called before.
SpeechDictionaryManagerWindowController::~SpeechDictionaryManagerWindowController()
{
    if (m_dictionary)
        m_dictionary->setObserver(nullptr);
}

// Without a bundle the key itself is shown, so a label is not left empty.
QString SpeechDictionaryManagerWindowController::text(const char *key) const
{
    return m_pluginBundle ? localizedText(*m_pluginBundle, QString::fromLatin1(key), QStringLiteral("Speech"))
                          : QString::fromLatin1(key);
}

void SpeechDictionaryManagerWindowController::viewDidLoad()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    QWidget *root = view();
    root->setWindowFlag(Qt::Window);
    root->setWindowTitle(text("DictionaryWindowTitle"));
    // A widget the layout does not have leaves its pointer null, which is why the methods below
    // check each one before use.
    m_tableviewDictionary = outlet<QTableWidget>("tableviewDictionary");
    m_txtfiledWord = outlet<QLineEdit>("txtfiledWord");
    m_txtfldPhonetic = outlet<QLineEdit>("txtfldPhonetic");
    m_popupViewer = outlet<QComboBox>("popupViewer");
    m_labelTaughtDetail = outlet<QLabel>("labelTaughtDetail");
    m_buttonForgetViewer = outlet<QPushButton>("buttonForgetViewer");
    if (m_tableviewDictionary) {
        m_tableviewDictionary->setHorizontalHeaderLabels(
            { text("WordColumn"), text("PhoneticColumn"), text("TaughtByColumn") });
        m_tableviewDictionary->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        m_tableviewDictionary->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
        // Both signals are needed: a click on the row that is already current changes no current
        // cell, and moving with the keyboard clicks nothing. A click on a new row may select it
        // twice, which only writes the same values again.
        QObject::connect(m_tableviewDictionary, &QTableWidget::cellClicked, root,
                         [this](int row, int) { shouldSelectRow(row); });
        QObject::connect(m_tableviewDictionary, &QTableWidget::currentCellChanged, root,
                         [this](int row, int, int, int) {
                             // The row is -1 when no cell is current any more, as when the table
                             // is emptied. The remembered word stays then, and reloadRows()
                             // decides whether to keep it.
                             if (row >= 0)
                                 shouldSelectRow(row);
                         });
    }
    // The activated signal comes from the user's choice and not from setCurrentIndex(), so
    // fillViewers() can set the index without starting another reload.
    if (m_popupViewer)
        QObject::connect(m_popupViewer, &QComboBox::activated, root, [this] { viewerChosen(); });
    setLocalizedText(outlet<QLabel>("labelViewer"), text("ViewerLabel"));
    setLocalizedText(outlet<QLabel>("labelWord"), text("WordLabel"));
    setLocalizedText(outlet<QLabel>("labelPhonetic"), text("PhoneticLabel"));
    if (auto add = outlet<QPushButton>("buttonAdd")) {
        add->setText(text("AddEntry"));
        QObject::connect(add, &QPushButton::clicked, root, [this] { addEntry(); });
    }
    if (auto remove = outlet<QPushButton>("buttonDelete")) {
        remove->setText(text("DeleteEntry"));
        QObject::connect(remove, &QPushButton::clicked, root, [this] { deleteEntry(); });
    }
    if (auto undo = outlet<QPushButton>("buttonUndo")) {
        undo->setText(text("UndoLearning"));
        QObject::connect(undo, &QPushButton::clicked, root, [this] { undoLearning(); });
    }
    if (m_buttonForgetViewer) {
        m_buttonForgetViewer->setText(text("ForgetAllByViewer"));
        QObject::connect(m_buttonForgetViewer, &QPushButton::clicked, root, [this] { forgetAllByViewer(); });
    }
    const QString filter = text("DictionaryFileFilter");
    if (auto button = outlet<QPushButton>("buttonImport")) {
        button->setText(text("ImportDictionary"));
        // importFrom() and exportTo() return the message to show and open no result box
        // themselves. An empty path means the file dialog was cancelled.
        QObject::connect(button, &QPushButton::clicked, root, [this, root, filter] {
            const QString path = QFileDialog::getOpenFileName(root, text("ImportDictionary"), QString(), filter);
            if (!path.isEmpty())
                QMessageBox::information(root, text("ImportDictionary"), importFrom(path));
        });
    }
    if (auto button = outlet<QPushButton>("buttonExport")) {
        button->setText(text("ExportDictionary"));
        QObject::connect(button, &QPushButton::clicked, root, [this, root, filter] {
            const QString path = QFileDialog::getSaveFileName(root, text("ExportDictionary"), QString(), filter);
            if (!path.isEmpty())
                QMessageBox::information(root, text("ExportDictionary"), exportTo(path));
        });
    }
    // The indexes follow the order of the tabs in the layout: 0 for the words, 1 for the viewers.
    // The page is created further down, hence the null check in the handler.
    if (auto tabs = outlet<QTabWidget>("tabsDictionary")) {
        tabs->setTabText(0, text("WordsTab"));
        tabs->setTabText(1, text("ViewersTab"));
        // The viewers of the run change all the time: the list is read when it is shown.
        QObject::connect(tabs, &QTabWidget::currentChanged, root, [this](int tab) {
            if (tab == 1 && m_viewersPage)
                m_viewersPage->reload();
        });
    }
    m_viewersPage
        = std::make_unique<SpeechViewersPage>(root, m_pluginBundle, [this](const char *key) { return text(key); });
    // Hands over a table that was set before the window was loaded; setViewerVoices() could then
    // only remember it.
    m_viewersPage->setVoices(m_viewerVoices);
    // A question installed by the caller before loading is kept. The default needs the root widget
    // as its parent, so it can be made only now.
    if (!confirmImport) {
        confirmImport = [this, root](const QString &preview) {
            return QMessageBox::question(root, text("ImportDictionary"), preview) == QMessageBox::Yes;
        };
    }
}

// May be called before or after the window is loaded: the pointer is kept for viewDidLoad() and
// passed on at once when the page exists.
void SpeechDictionaryManagerWindowController::setViewerVoices(SpeechViewerVoices *voices)
{
    m_viewerVoices = voices;
    if (m_viewersPage)
        m_viewersPage->setVoices(voices);
}

QString SpeechDictionaryManagerWindowController::exportTo(const QString &path)
{
    const std::optional<LearningEntries> entries = m_dictionary ? m_dictionary->entries() : std::nullopt;
    if (!entries)
        return text("NoDictionary");
    int skipped = 0;
    if (const QString error = writeDictionaryFile(path, *entries, &skipped); !error.isEmpty())
        return text("ExportFailed").arg(path, error);
    // Entries the file writer skipped are not counted as exported: 50 entries with 2 skipped
    // report 48, and a second line names the 2. The path is filled in last, so a "%1" in it is not
    // replaced.
    QString done = text("Exported").arg(entries->size() - skipped).arg(path);
    if (skipped > 0)
        done += QLatin1Char('\n') + text("ExportSkipped").arg(skipped);
    return done;
}

// Runs in two passes over the same entries: the first only works out the changes for the preview,
// the second writes them after the user has agreed. Each early return leaves the dictionary as it
// was and says why.
QString SpeechDictionaryManagerWindowController::importFrom(const QString &path)
{
    if (!m_dictionary)
        return text("NoDictionary");
    const DictionaryFileRead read = readDictionaryFile(path);
    if (!read.entries)
        return text("ImportRefused").arg(path, read.error);
    // With false nothing is written; the outcome only lists what would be added, changed, left
    // alone or refused.
    const std::optional<LearningDictionary::ImportOutcome> preview = m_dictionary->importEntries(*read.entries, false);
    if (!preview)
        return text("NoDictionary");
    if (preview->tooMany)
        return text("ImportTooMany").arg(LearningDictionary::kMaxImportChanges);
    // Nothing would change, so the user is not asked and nothing is saved.
    if (preview->added.isEmpty() && preview->changed.isEmpty())
        return text("ImportNothingNew").arg(preview->unchanged.size());
    // Keeps the question short: of 12 words the first 10 are listed, followed by an ellipsis,
    // while the counts in the summary stay complete.
    const auto sample = [](const QStringList &words) {
        constexpr qsizetype kShown = 10;
        QString list = words.mid(0, kShown).join(QStringLiteral(", "));
        if (words.size() > kShown)
            list += QStringLiteral(", …");
        return list;
    };
    QString summary = text("ImportPreview")
                          .arg(preview->added.size())
                          .arg(preview->changed.size())
                          .arg(preview->unchanged.size())
                          .arg(preview->refused.size());
    if (!preview->added.isEmpty())
        summary += QLatin1Char('\n') + text("ImportNewWords").arg(sample(preview->added));
    if (!preview->changed.isEmpty())
        summary += QLatin1Char('\n') + text("ImportChangedWords").arg(sample(preview->changed));
    // A missing question counts as a refusal. That is the case when an import is started before
    // the window was loaded and the caller set none.
    if (!confirmImport || !confirmImport(summary))
        return text("ImportCancelled");
    // Worked out afresh, as the dictionary may have been taught from another thread while the
    // question was open. The final message therefore takes its counts from this pass and not from
    // the preview.
    const std::optional<LearningDictionary::ImportOutcome> done = m_dictionary->importEntries(*read.entries, true);
    if (!done || !done->written || !m_dictionary->save())
        return text("ImportFailed");
    return text("Imported").arg(done->added.size()).arg(done->changed.size());
}

void SpeechDictionaryManagerWindowController::showWindow()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    QWidget *root = view();
    root->show();
    // The offscreen platform (screenshots, tests) has no window to bring forward.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        // Showing a window that is already open does not bring it to the front, so it is raised
        // and activated as well.
        root->raise();
        root->activateWindow();
    }
}

// Null detaches the window and empties the table. The former dictionary must still be alive here,
// because its observer is removed; when the same one is set again, its observer is simply
// replaced.
void SpeechDictionaryManagerWindowController::setDictionary(LearningDictionary *dictionary)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    if (m_dictionary && m_dictionary != dictionary)
        m_dictionary->setObserver(nullptr);
    m_dictionary = dictionary;
    // Asking for the view loads the window if needed, so the widgets exist before the reload
    // below.
    if (m_dictionary) {
        // Loads and changes may come from any thread: the rows are refilled here.
        QPointer<QWidget> root = view();
        // The reload is queued even for a change made on the main thread, so it runs after the
        // changing call has returned. With root as its context, Qt drops a waiting reload when the
        // widget is destroyed.
        m_dictionary->setObserver([this, root] {
            if (root)
                QMetaObject::invokeMethod(
                    root, [this] { reloadRows(); }, Qt::QueuedConnection);
        });
    }
    // A word selected in the former dictionary must not be deleted from the new one. The chosen
    // viewer stays.
    m_selectedRow.reset();
    reloadRows();
}

// For display only: the placeholder stands for an empty id, while comparisons and the pop-up's
// data use the id itself.
QString SpeechDictionaryManagerWindowController::viewerName(const QString &viewer) const
{
    return viewer.isEmpty() ? text("NoViewerId") : viewer;
}

// Reads entries and history anew and rebuilds everything shown from them. Without a dictionary, or
// when it has no entries to give, the table ends up empty.
void SpeechDictionaryManagerWindowController::reloadRows()
{
    if (!m_tableviewDictionary)
        return;
    const std::optional<LearningEntries> entries = m_dictionary ? m_dictionary->entries() : std::nullopt;
    const LearningRecords history = m_dictionary ? m_dictionary->history() : LearningRecords();
    fillViewers(history);
    m_teachers = entries ? teachersOf(*entries, history) : QHash<QString, LearningRecord>();
    struct Row {
        QString word, reading, teacher;
    };
    std::vector<Row> rows;
    QSet<QString> shown;
    if (entries) {
        for (auto it = entries->cbegin(); it != entries->cend(); ++it) {
            const auto teacher = m_teachers.constFind(it.key());
            // With a viewer chosen, a word with no known teacher is hidden, even if the choice is
            // the viewer without an id: that choice needs a record whose id is empty.
            if (m_viewer && (teacher == m_teachers.cend() || teacher->viewer != *m_viewer))
                continue;
            rows.push_back(
                { it.key(), it.value(), teacher != m_teachers.cend() ? viewerName(teacher->viewer) : QString() });
            shown.insert(it.key());
        }
    }
    // Going through zero rows removes the old items and the current cell before the new rows are
    // made.
    m_tableviewDictionary->setRowCount(0);
    m_tableviewDictionary->setRowCount(int(rows.size()));
    for (int row = 0; row < int(rows.size()); ++row) {
        // The table takes ownership of the items, so they are not deleted here.
        m_tableviewDictionary->setItem(row, 0, new QTableWidgetItem(rows[row].word));
        m_tableviewDictionary->setItem(row, 1, new QTableWidgetItem(rows[row].reading));
        m_tableviewDictionary->setItem(row, 2, new QTableWidgetItem(rows[row].teacher));
    }
    // A remembered word that is gone (or not shown) is forgotten.
    if (m_selectedRow && !shown.contains(*m_selectedRow))
        m_selectedRow.reset();
    // The word may have a new teacher since the last reload. With nothing selected the empty word
    // is looked up, which clears the line when it has no record.
    showTeacher(m_selectedRow.value_or(QString()));
    if (m_buttonForgetViewer)
        m_buttonForgetViewer->setEnabled(m_viewer && !m_viewer->isEmpty());
}

// Lists each viewer once, sorted, as a set has no order of its own. Records that were undone do
// not count, so a viewer whose teachings were all undone disappears unless chosen.
void SpeechDictionaryManagerWindowController::fillViewers(const LearningRecords &history)
{
    if (!m_popupViewer)
        return;
    QSet<QString> distinct;
    for (const LearningRecord &record : history) {
        if (!record.undone)
            distinct.insert(record.viewer);
    }
    // The chosen viewer stays listed when nothing of theirs is left.
    if (m_viewer)
        distinct.insert(*m_viewer);
    QStringList viewers(distinct.cbegin(), distinct.cend());
    std::sort(viewers.begin(), viewers.end());
    const QSignalBlocker blocker(m_popupViewer);
    m_popupViewer->clear();
    // The first entry carries no data, which is how viewerChosen() tells "all viewers" from the
    // viewer with an empty id.
    m_popupViewer->addItem(text("AllViewers"));
    for (const QString &viewer : viewers)
        m_popupViewer->addItem(viewerName(viewer), viewer);
    m_popupViewer->setCurrentIndex(m_viewer ? m_popupViewer->findData(*m_viewer) : 0);
}

// Invalid data becomes nullopt and switches the filter off; an empty string is a filter of its
// own.
void SpeechDictionaryManagerWindowController::viewerChosen()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    const QVariant viewer = m_popupViewer ? m_popupViewer->currentData() : QVariant();
    m_viewer = viewer.isValid() ? ViewerFilter(viewer.toString()) : std::nullopt;
    reloadRows();
}

// Looks only in the teachers gathered by the last reload. A word without a record there clears the
// line, so no earlier word's details stay.
void SpeechDictionaryManagerWindowController::showTeacher(const QString &word)
{
    if (!m_labelTaughtDetail)
        return;
    const auto teacher = m_teachers.constFind(word);
    if (teacher == m_teachers.cend()) {
        m_labelTaughtDetail->clear();
        return;
    }
    // One pass: a viewer id that holds "%2" stays as it is.
    m_labelTaughtDetail->setText(text("TaughtDetail")
                                     .arg(viewerName(teacher->viewer), QString::number(teacher->comment),
                                          QLocale().toString(teacher->date.toLocalTime(), QLocale::ShortFormat)));
}

void SpeechDictionaryManagerWindowController::undoLearning()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    // The pop-up's choice limits the undo. When the dictionary reports nothing taken back, the
    // table is left alone.
    if (m_dictionary && m_dictionary->undoLatest(m_viewer))
        reloadRows();
}

void SpeechDictionaryManagerWindowController::forgetAllByViewer()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    // Repeats the condition that enables the button, since this method is public and can be called
    // without it.
    if (m_dictionary && m_viewer && !m_viewer->isEmpty() && m_dictionary->forgetAllTaughtBy(*m_viewer) > 0)
        reloadRows();
}

// Copies the row into the edit fields, so Add can be used to change its reading, and remembers the
// word for Delete. The result is true on every path, also for a row out of range, which changes
// nothing.
bool SpeechDictionaryManagerWindowController::shouldSelectRow(int row)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    if (!m_tableviewDictionary || row < 0 || row >= m_tableviewDictionary->rowCount())
        return true;
    const QTableWidgetItem *word = m_tableviewDictionary->item(row, 0);
    const QTableWidgetItem *reading = m_tableviewDictionary->item(row, 1);
    if (!word || !reading)
        return true;
    if (m_txtfiledWord)
        m_txtfiledWord->setText(word->text());
    if (m_txtfldPhonetic)
        m_txtfldPhonetic->setText(reading->text());
    m_selectedRow = word->text();
    showTeacher(word->text());
    return true;
}

void SpeechDictionaryManagerWindowController::addEntry()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    if (!m_txtfiledWord || !m_txtfldPhonetic || !m_dictionary)
        return;
    // Both fields are used as typed: spaces at the ends are not removed and become part of the
    // entry.
    const QString word = m_txtfiledWord->text();
    const QString reading = m_txtfldPhonetic->text();
    if (word.isEmpty() || reading.isEmpty())
        return;
    if (m_dictionary->setReading(word, reading))
        reloadRows();
}

void SpeechDictionaryManagerWindowController::deleteEntry()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    if (!m_selectedRow)
        return;
    // Deletes the word of the selected row, whatever has since been typed into the word field. The
    // word is copied before the selection is reset, so a second Delete does nothing until another
    // row is selected.
    const QString word = *m_selectedRow;
    m_selectedRow.reset();
    if (m_dictionary && m_dictionary->removeWord(word))
        reloadRows();
}

} // namespace varnhold
