#include "SpeechDictionaryManagerWindowController.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/ThreadRole.h"
#include "varnhold/PluginSkeleton.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMetaObject>

namespace varnhold {

SpeechDictionaryManagerWindowController::SpeechDictionaryManagerWindowController(const std::shared_ptr<Bundle> &bundle,
                                                                                 std::shared_ptr<UserDefaults> defaults)
    : ViewController(QStringLiteral("SpeechDictionaryManagerWindow"), bundle, std::move(defaults))
    , pluginBundle(bundle)
{
}

SpeechDictionaryManagerWindowController::~SpeechDictionaryManagerWindowController()
{
    if (m_dictionary)
        m_dictionary->setObserver(nullptr);
}

QString SpeechDictionaryManagerWindowController::text(const char *key) const
{
    return pluginBundle ? localizedText(*pluginBundle, QString::fromLatin1(key), QStringLiteral("Speech"))
                        : QString::fromLatin1(key);
}

void SpeechDictionaryManagerWindowController::viewDidLoad()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    QWidget *root = view();
    root->setWindowFlag(Qt::Window);
    root->setWindowTitle(text("DictionaryWindowTitle"));
    tableviewDictionary = outlet<QTableWidget>("tableviewDictionary");
    txtfiledWord = outlet<QLineEdit>("txtfiledWord");
    txtfldPhonetic = outlet<QLineEdit>("txtfldPhonetic");
    if (tableviewDictionary) {
        tableviewDictionary->setHorizontalHeaderLabels({ text("WordColumn"), text("PhoneticColumn") });
        tableviewDictionary->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        QObject::connect(tableviewDictionary, &QTableWidget::cellClicked, root,
                         [this](int row, int) { shouldSelectRow(row); });
        QObject::connect(tableviewDictionary, &QTableWidget::currentCellChanged, root, [this](int row, int, int, int) {
            if (row >= 0)
                shouldSelectRow(row);
        });
    }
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
}

void SpeechDictionaryManagerWindowController::showWindow()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    QWidget *root = view();
    root->show();
    // The offscreen platform (screenshots, tests) has no window to bring forward.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        root->raise();
        root->activateWindow();
    }
}

void SpeechDictionaryManagerWindowController::setDictionary(LearningDictionary *dictionary)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    if (m_dictionary && m_dictionary != dictionary)
        m_dictionary->setObserver(nullptr);
    m_dictionary = dictionary;
    if (m_dictionary) {
        // Loads and changes may come from any thread: the rows are refilled here.
        QPointer<QWidget> root = view();
        m_dictionary->setObserver([this, root] {
            if (root)
                QMetaObject::invokeMethod(
                    root, [this] { reloadRows(); }, Qt::QueuedConnection);
        });
    }
    selectedRow.reset();
    reloadRows();
}

void SpeechDictionaryManagerWindowController::reloadRows()
{
    if (!tableviewDictionary)
        return;
    const std::optional<LearningEntries> entries = m_dictionary ? m_dictionary->entries() : std::nullopt;
    tableviewDictionary->setRowCount(0);
    if (!entries)
        return;
    tableviewDictionary->setRowCount(int(entries->size()));
    int row = 0;
    for (auto it = entries->cbegin(); it != entries->cend(); ++it, ++row) {
        tableviewDictionary->setItem(row, 0, new QTableWidgetItem(it.key()));
        tableviewDictionary->setItem(row, 1, new QTableWidgetItem(it.value()));
    }
    // A remembered word that is gone is forgotten.
    if (selectedRow && !entries->contains(*selectedRow))
        selectedRow.reset();
}

bool SpeechDictionaryManagerWindowController::shouldSelectRow(int row)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    if (!tableviewDictionary || row < 0 || row >= tableviewDictionary->rowCount())
        return true;
    const QTableWidgetItem *word = tableviewDictionary->item(row, 0);
    const QTableWidgetItem *reading = tableviewDictionary->item(row, 1);
    if (!word || !reading)
        return true;
    if (txtfiledWord)
        txtfiledWord->setText(word->text());
    if (txtfldPhonetic)
        txtfldPhonetic->setText(reading->text());
    selectedRow = word->text();
    return true;
}

void SpeechDictionaryManagerWindowController::addEntry()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    if (!txtfiledWord || !txtfldPhonetic || !m_dictionary)
        return;
    const QString word = txtfiledWord->text();
    const QString reading = txtfldPhonetic->text();
    if (word.isEmpty() || reading.isEmpty())
        return;
    if (m_dictionary->setReading(word, reading))
        reloadRows();
}

void SpeechDictionaryManagerWindowController::deleteEntry()
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    if (!selectedRow)
        return;
    const QString word = *selectedRow;
    selectedRow.reset();
    if (m_dictionary && m_dictionary->removeWord(word))
        reloadRows();
}

} // namespace varnhold
