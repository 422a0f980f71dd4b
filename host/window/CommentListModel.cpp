/*
 * Holds the rows of the comment list and answers a Qt view's questions about them. Single comments
 * and batches both become rows in rowOf() and go to the end through append(), while a post is
 * placed by its serial and goes through insert(). Both ways keep the list within kRowLimit by
 * taking rows from the front, and announce the removal before the insertion. The rows have to stay
 * sorted by serial, because addPost() finds its place by binary search. Marks are worked out once,
 * when a comment's row is made, and data() derives texts, colours and fonts from them on demand.
 */
#include "CommentListModel.h"

#include <varnhold/foundation/ThreadRole.h>

#include <QColor>
#include <QFont>
#include <QLocale>

#include <algorithm>

namespace varnhold {
namespace {

// Values of a comment's premium field as marksOf() reads them: 1 gives Premium, 3 gives Owner, 2
// and 6 give System; 3 and 7 give System when the text starts with a slash.
constexpr qint64 kPremiumMember = 1;
constexpr qint64 kOperatorPremium = 2;
constexpr qint64 kBroadcasterPremium = 3;
constexpr qint64 kOfficialPremium = 6;
constexpr qint64 kVipPremium = 7;

// Readable on a light and on a dark list, and under a selection.
const QColor kOwnerBackground(255, 150, 0, 60);
const QColor kQuietText(128, 128, 128);
const QColor kSystemBackground(70, 130, 220, 45);

// An empty handle name falls through to the id. The nickname is reached only when there is no id,
// and with none of the three the cell stays empty.
QString userText(const NicoLiveUser::Data &user)
{
    if (user.handlename && !user.handlename->isEmpty())
        return *user.handlename;
    if (user.userId)
        return *user.userId;
    return user.nickname.value_or(QString());
}

} // namespace

CommentListModel::CommentListModel(QObject *parent)
    : QAbstractTableModel(parent)
{
}

// A reset makes the view give up its current row and selection along with the old rows. The serial
// is kept so that addPost() can tell a post of this program from a late one.
void CommentListModel::setProgram(const NicoLivePlayerstatus::Data &program, quint64 serial)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    beginResetModel();
    m_rows.clear();
    m_start = program.startTime;
    m_end = program.endTime;
    m_program = serial;
    m_dropped = 0;
    m_comments = 0;
    endResetModel();
}

// Unlike setProgram(), this keeps the program's serial and times: posts for the same program are
// still taken, and times still count from the same start.
void CommentListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    m_dropped = 0;
    m_comments = 0;
    endResetModel();
}

// The marks are bits and may combine: premium 3 with the text "/info" gives Owner and System, 1 +
// 64 = 65. The same text from a premium member is marked Premium alone, since a slash counts only
// with premium 3 or 7.
unsigned CommentListModel::marksOf(const CommentArrived &arrived)
{
    const NicoLiveComment::Data &c = arrived.comment;
    unsigned marks = 0;
    if (c.owner || c.premium == kBroadcasterPremium)
        marks |= Owner;
    if (c.premium == kPremiumMember)
        marks |= Premium;
    if (c.anonymous)
        marks |= Anonymous;
    if (c.firstComment)
        marks |= First;
    if (c.NG)
        marks |= NG;
    if (arrived.history)
        marks |= History;
    // The service's own messages: commands from the broadcaster's side (/info, /nicoad,
    // /gift, /spi, ...) and whatever operators and the official side say.
    const bool command = c.comment.startsWith(QLatin1Char('/'));
    if (c.premium == kOperatorPremium || c.premium == kOfficialPremium
        || (command && (c.premium == kBroadcasterPremium || c.premium == kVipPremium)))
        marks |= System;
    return marks;
}

CommentListModel::Row CommentListModel::rowOf(const CommentArrived &arrived, quint64 serial)
{
    const NicoLiveComment::Data &c = arrived.comment;
    Row row;
    row.serial = serial;
    row.no = c.no;
    row.date = c.rawDate;
    row.userId = arrived.user.userId.value_or(QString());
    // A row keeps the name it was made with; a handle name set later shows in rows made after
    // that.
    row.user = userText(arrived.user);
    row.text = c.comment;
    row.marks = marksOf(arrived);
    return row;
}

void CommentListModel::addComment(const CommentArrived &arrived, quint64 serial)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    std::vector<Row> rows;
    rows.push_back(rowOf(arrived, serial));
    append(std::move(rows));
}

void CommentListModel::addComments(const std::vector<std::pair<CommentArrived, quint64>> &comments)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    std::vector<Row> rows;
    rows.reserve(comments.size());
    for (const auto &[arrived, serial] : comments)
        rows.push_back(rowOf(arrived, serial));
    append(std::move(rows));
}

// With a limit of 100000 and 99990 rows held, 30 new ones drop 20 from the front. If 100010 come
// at once, the first 10 of them are skipped and every old row is dropped; m_dropped counts both
// kinds.
void CommentListModel::append(std::vector<Row> rows)
{
    // An empty batch would announce an insertion whose last row lies before its first, which Qt
    // does not allow.
    if (rows.empty())
        return;
    if (!m_start.isValid() && m_rows.empty() && rows.front().date.isValid())
        m_start = rows.front().date; // a program without a start: counted from its first comment
    m_comments += rows.size();
    constexpr std::size_t limit = kRowLimit;
    // More than the list holds: the first of them are gone before they are shown.
    const std::size_t skipped = rows.size() > limit ? rows.size() - limit : 0;
    const std::size_t kept = rows.size() - skipped;
    const std::size_t dropped = m_rows.size() + kept > limit ? m_rows.size() + kept - limit : 0;
    if (dropped > 0) {
        beginRemoveRows({}, 0, int(dropped) - 1);
        m_rows.erase(m_rows.begin(), m_rows.begin() + std::ptrdiff_t(dropped));
        endRemoveRows();
    }
    m_dropped += dropped + skipped;
    // Taken after the removal, which has moved the end of the list.
    const int first = int(m_rows.size());
    beginInsertRows({}, first, first + int(kept) - 1);
    m_rows.insert(m_rows.end(), std::make_move_iterator(rows.begin() + std::ptrdiff_t(skipped)),
                  std::make_move_iterator(rows.end()));
    endInsertRows();
}

void CommentListModel::addPost(const QDateTime &date, const QString &text, const QString &name, quint64 program,
                               std::optional<quint64> serial)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    if (program != m_program)
        return; // a post in an earlier program, which the list no longer shows
    // Without a serial the post takes that of the last row, so that the search below ends behind
    // it. With rows of serials 5, 6, 6, 7, a post for 6 goes to index 3.
    Row row { serial.value_or(m_rows.empty() ? 0 : m_rows.back().serial), 0, date, {}, name, text, Owner };
    // After every row of the event it answers (the comment and the posts made before it).
    const auto after = std::upper_bound(m_rows.begin(), m_rows.end(), row.serial,
                                        [](quint64 serial, const Row &r) { return serial < r.serial; });
    // A post stamped by a clock that is not the program's (a script shown on the real clock)
    // is shown at the time of what it answers.
    const bool outside = m_start.isValid() && row.date.isValid()
        && (row.date < m_start.addDays(-1) || row.date > (m_end.isValid() ? m_end : m_start).addDays(1));
    // With no row before it there is no time to borrow, and the post keeps its own date.
    if (outside && after != m_rows.begin())
        row.date = std::prev(after)->date;
    insert(std::size_t(after - m_rows.begin()), std::move(row));
}

void CommentListModel::insert(std::size_t at, Row row)
{
    if (m_rows.size() >= std::size_t(kRowLimit)) {
        if (at == 0)
            return; // older than everything kept
        beginRemoveRows({}, 0, 0);
        m_rows.pop_front();
        ++m_dropped;
        endRemoveRows();
        // The removal moved every row up by one, the place of the new row included.
        --at;
    }
    beginInsertRows({}, int(at), int(at));
    m_rows.insert(m_rows.begin() + std::ptrdiff_t(at), std::move(row));
    endInsertRows();
}

// Searched from the newest row back, as the comment to change is likely a recent one and the
// latest with that number is wanted.
bool CommentListModel::replaceText(quint64 no, const QString &text)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it) {
        if (it->no != no)
            continue;
        it->text = text;
        // Turns the reverse iterator into a row: in a list of 10, the last element is 10 away from
        // rend() and so row 9.
        const int at = int(m_rows.rend() - it) - 1;
        emit dataChanged(index(at, TextColumn), index(at, TextColumn));
        return true;
    }
    return false;
}

QString CommentListModel::markText(unsigned marks)
{
    QStringList words;
    if (marks & System)
        words.append(tr("System"));
    if (marks & Owner)
        words.append(tr("Owner"));
    if (marks & Premium)
        words.append(tr("Premium"));
    if (marks & Anonymous)
        words.append(tr("184"));
    if (marks & First)
        words.append(tr("First"));
    if (marks & NG)
        words.append(tr("NG"));
    if (marks & History)
        words.append(tr("Past"));
    return words.join(QLatin1Char(' '));
}

// The sign is taken off first, so that the divisions work on a positive number: -3725 gives
// "-1:02:05". Hours are not wrapped into days.
QString CommentListModel::elapsedText(qint64 seconds)
{
    const QString sign = seconds < 0 ? QStringLiteral("-") : QString();
    seconds = std::abs(seconds);
    return QStringLiteral("%1%2:%3:%4")
        .arg(sign)
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString CommentListModel::timeText(const QDateTime &date) const
{
    if (!date.isValid() || !m_start.isValid())
        return {};
    // Whole seconds since the start, rounded towards the earlier second.
    const qint64 millis = m_start.msecsTo(date);
    // Plain division rounds towards zero, which would show the second before the start as 0:00:00
    // as well. With the 999 added, 1500 ms before the start gives -2.
    return elapsedText(millis >= 0 ? millis / 1000 : -((-millis + 999) / 1000));
}

int CommentListModel::rowCount(const QModelIndex &parent) const
{
    // A table has no rows below its cells; Qt asks with a valid parent too.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int CommentListModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant CommentListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_rows.size()))
        return {};
    const Row &r = m_rows[std::size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case NumberColumn:
            // Posts carry the number 0 and show an empty cell.
            return r.no ? QVariant(r.no) : QVariant();
        case MarkColumn:
            return markText(r.marks);
        case TimeColumn:
            return timeText(r.date);
        case UserColumn:
            return r.user;
        case TextColumn:
            return r.text;
        default:
            return {};
        }
    case Qt::ToolTipRole:
        if (index.column() == TimeColumn && r.date.isValid())
            return QLocale().toString(r.date.toLocalTime(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (index.column() == UserColumn && !r.userId.isEmpty())
            return r.userId;
        return index.column() == TextColumn ? QVariant(r.text) : QVariant();
    case UserIdRole:
        return r.userId;
    case MarksRole:
        return r.marks;
    case SerialRole:
        return r.serial;
    case Qt::TextAlignmentRole:
        return index.column() == NumberColumn ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case Qt::BackgroundRole:
        // System goes before Owner, so a broadcaster's command, which has both marks, gets the
        // system colour.
        if (r.marks & System)
            return kSystemBackground;
        return r.marks & Owner ? QVariant(kOwnerBackground) : QVariant();
    case Qt::ForegroundRole:
        return r.marks & (NG | History) ? QVariant(kQuietText) : QVariant();
    case Qt::FontRole: {
        // No font at all for ordinary rows, which leaves them the view's own. Otherwise only
        // weight and slant are set, and QStyledItemDelegate takes family and size from the view,
        // so the text size setting still holds.
        if (!(r.marks & (First | History)))
            return {};
        QFont font;
        font.setBold(r.marks & First);
        font.setItalic(r.marks & History);
        return font;
    }
    default:
        return {};
    }
}

QVariant CommentListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case NumberColumn:
        return tr("No.");
    case MarkColumn:
        return tr("Mark");
    case TimeColumn:
        return tr("Time");
    case UserColumn:
        return tr("User");
    case TextColumn:
        return tr("Comment");
    default:
        return {};
    }
}

} // namespace varnhold
