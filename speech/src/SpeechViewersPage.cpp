/*
 * Shows viewers in a table and lets the user pick a voice for the selected one. reload merges the
 * viewers seen in this run with the stored ones, applies the search and ends in selected, which
 * sets the pop-up from the row's setting. choose goes the other way: it stores the picked item and
 * reloads. The row's first cell holds the viewer's id and is the link between all three. Until
 * setVoices passes a table of voices, there are no rows and the pop-up is disabled.
 */
#include "SpeechViewersPage.h"

#include "SpeechSettings.h"

#include <varnhold/foundation/Bundle.h>
#include <varnhold/speech/SpeechPlatform.h>

#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>

#include <set>

namespace varnhold {
namespace {

// What an item of the voice pop-up stands for.
enum Choice { ClassVoice, NotRead, OwnVoice };

// AquesTalk voices are the bundle's "phont" resources, so "f1.phont" gives "f1"; Apple voices are
// the subfolders of the system's voices folder, named without their last suffix. An unknown
// method, or a null bundle for AquesTalk, gives an empty list.
QStringList voicesOf(const QString &method, const std::shared_ptr<Bundle> &bundle)
{
    QStringList names;
    if (method == SpeechMethodAquesTalk && bundle) {
        for (const QString &name : bundle->resourceNames()) {
            if (QFileInfo(name).suffix() == QLatin1String("phont"))
                names.append(QFileInfo(name).completeBaseName());
        }
    } else if (method == SpeechMethodApple) {
        const QDir folder(systemVoicesFolder());
        for (const QString &entry : folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            names.append(QFileInfo(entry).completeBaseName());
    }
    names.sort();
    return names;
}

} // namespace

SpeechViewersPage::SpeechViewersPage(QWidget *root, const std::shared_ptr<Bundle> &bundle,
                                     std::function<QString(const char *)> text)
    : m_text(std::move(text))
    , m_search(root->findChild<QLineEdit *>(QStringLiteral("txtfldViewerSearch")))
    , m_table(root->findChild<QTableWidget *>(QStringLiteral("tableViewers")))
    , m_choice(root->findChild<QComboBox *>(QStringLiteral("popupViewerVoice")))
{
    if (auto label = root->findChild<QLabel *>(QStringLiteral("labelViewerVoice")))
        label->setText(m_text("ViewerVoiceLabel"));
    if (m_search) {
        m_search->setPlaceholderText(m_text("ViewerSearch"));
        // The widget is the connection's context, which ends the connection with the widget, but
        // the lambda uses this page: the page has to live as long as the widget can emit.
        QObject::connect(m_search, &QLineEdit::textChanged, m_search, [this] { reload(); });
    }
    if (m_table) {
        m_table->setHorizontalHeaderLabels({ m_text("ViewerIdColumn"), m_text("HandleColumn"),
                                             m_text("LastCommentColumn"), m_text("ViewerVoiceColumn") });
        m_table->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
        QObject::connect(m_table, &QTableWidget::itemSelectionChanged, m_table, [this] { selected(); });
    }
    if (m_choice) {
        // An item's data is a string list: the Choice number first, then method and voice for an
        // own voice. choose reads it by position and selected looks it up as a whole, so both
        // depend on this layout. selected also uses the fixed indexes 0 and 1 for these first two
        // items.
        m_choice->addItem(m_text("ClassVoice"), QVariant::fromValue(QStringList { QString::number(ClassVoice) }));
        m_choice->addItem(m_text("NotRead"), QVariant::fromValue(QStringList { QString::number(NotRead) }));
        for (const QString &method : { SpeechMethodAquesTalk, SpeechMethodApple }) {
            const QString methodName = m_text(method == SpeechMethodApple ? "MethodApple" : "MethodAquesTalk");
            for (const QString &voice : voicesOf(method, bundle))
                m_choice->addItem(QStringLiteral("%1: %2").arg(methodName, voice),
                                  QVariant::fromValue(QStringList { QString::number(OwnVoice), method, voice }));
        }
        // activated fires on a user's pick and not on setCurrentIndex, so showing a row's setting
        // does not store it again.
        QObject::connect(m_choice, &QComboBox::activated, m_choice, [this](int index) { choose(index); });
    }
}

void SpeechViewersPage::setVoices(SpeechViewerVoices *voices)
{
    m_voices = voices;
    reload();
}

QString SpeechViewersPage::describe(const ViewerVoice &voice) const
{
    if (voice.notRead)
        return m_text("NotRead");
    if (voice.method.isEmpty())
        return QString();
    return QStringLiteral("%1: %2").arg(m_text(voice.method == SpeechMethodApple ? "MethodApple" : "MethodAquesTalk"),
                                        voice.voice);
}

void SpeechViewersPage::reload()
{
    if (!m_table)
        return;
    // The selected id is read before the rows are cleared, since row numbers change with new
    // comments and with the search.
    const QString keep = m_table->currentRow() >= 0 && m_table->item(m_table->currentRow(), 0)
        ? m_table->item(m_table->currentRow(), 0)->text()
        : QString();
    const std::vector<SeenViewer> seen = m_voices ? m_voices->seen() : std::vector<SeenViewer>();
    const std::map<QString, ViewerVoice> set = m_voices ? m_voices->all() : std::map<QString, ViewerVoice>();
    std::vector<SeenViewer> rows = seen;
    std::set<QString> listed;
    for (const SeenViewer &viewer : seen)
        listed.insert(viewer.id);
    for (const auto &[id, voice] : set) {
        // Stored viewers who have not commented in this run follow the seen ones, in id order,
        // with the handle saved beside their voice.
        if (!listed.contains(id))
            rows.push_back({ id, voice.handle, QString(), QDateTime() });
    }
    const QString search = m_search ? m_search->text().trimmed() : QString();
    // Clearing rows and selecting one would emit itemSelectionChanged while the table is half
    // filled. With the signals blocked, selected has to be called by hand at the end.
    const QSignalBlocker blocker(m_table);
    m_table->setRowCount(0);
    for (const SeenViewer &viewer : rows) {
        if (!search.isEmpty() && !viewer.id.contains(search, Qt::CaseInsensitive)
            && !viewer.handle.contains(search, Qt::CaseInsensitive)
            && !viewer.lastComment.contains(search, Qt::CaseInsensitive))
            continue;
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        const auto voice = set.find(viewer.id);
        const QString cells[] = { viewer.id, viewer.handle, viewer.lastComment,
                                  voice == set.end() ? QString() : describe(voice->second) };
        for (int column = 0; column < 4; ++column)
            m_table->setItem(row, column, new QTableWidgetItem(cells[column]));
        // A viewer that the search filters out is not selected again, and selected then disables
        // the pop-up.
        if (viewer.id == keep)
            m_table->selectRow(row);
    }
    selected();
}

void SpeechViewersPage::selected()
{
    if (!m_choice)
        return;
    const int row = m_table ? m_table->currentRow() : -1;
    // A table can keep a current cell after its selection was cleared, so the row number alone
    // does not prove that a viewer is selected.
    const bool any = row >= 0 && m_table->item(row, 0) && m_table->item(row, 0)->isSelected();
    m_choice->setEnabled(any && m_voices);
    const QSignalBlocker blocker(m_choice);
    if (!any || !m_voices) {
        m_choice->setCurrentIndex(0);
        return;
    }
    const std::optional<ViewerVoice> voice = m_voices->find(m_table->item(row, 0)->text());
    int index = 0;
    // findData gives -1 for a stored voice that the pop-up does not offer; std::max turns that
    // into 0, the class's voice.
    if (voice && voice->notRead)
        index = 1;
    else if (voice && !voice->method.isEmpty())
        index = std::max(0,
                         m_choice->findData(QVariant::fromValue(
                             QStringList { QString::number(OwnVoice), voice->method, voice->voice })));
    m_choice->setCurrentIndex(index);
}

void SpeechViewersPage::choose(int index)
{
    if (!m_voices || !m_table || !m_choice || index < 0)
        return;
    const int row = m_table->currentRow();
    if (row < 0 || !m_table->item(row, 0))
        return;
    const QStringList data = m_choice->itemData(index).toStringList();
    // For the class's voice nothing more is filled in. The setting then counts as default, and set
    // removes the viewer from the table.
    ViewerVoice voice;
    voice.handle = m_table->item(row, 1) ? m_table->item(row, 1)->text() : QString();
    if (data.value(0).toInt() == NotRead)
        voice.notRead = true;
    else if (data.value(0).toInt() == OwnVoice) {
        voice.method = data.value(1);
        voice.voice = data.value(2);
    }
    m_voices->set(m_table->item(row, 0)->text(), voice);
    // The rows are read from the table again, so the voice column shows what is really held.
    reload();
}

} // namespace varnhold
