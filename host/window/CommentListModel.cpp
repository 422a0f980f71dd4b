#include "CommentListModel.h"

#include "platform/foundation/ThreadRole.h"

#include <QColor>
#include <QFont>

namespace varnhold {
namespace {

constexpr qint64 kBroadcasterPremium = 3;

// Readable on a light and on a dark list, and under a selection.
const QColor kOwnerBackground(255, 150, 0, 60);
const QColor kQuietText(128, 128, 128);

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

void CommentListModel::setProgram(const NicoLivePlayerstatus::Data &program)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    beginResetModel();
    m_rows.clear();
    m_start = program.startTime;
    endResetModel();
}

void CommentListModel::clear()
{
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

void CommentListModel::addComment(const CommentArrived &arrived)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    const NicoLiveComment::Data &c = arrived.comment;
    Row row;
    row.no = c.no;
    row.date = c.rawDate;
    row.user = userText(arrived.user);
    row.text = c.comment;
    if (c.owner || c.premium == kBroadcasterPremium)
        row.marks |= Owner;
    if (c.firstComment)
        row.marks |= First;
    if (c.NG)
        row.marks |= NG;
    if (arrived.history)
        row.marks |= History;
    append(std::move(row));
}

void CommentListModel::addPost(const QDateTime &date, const QString &text, const QString &name)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    append({ 0, date, name, text, Owner });
}

void CommentListModel::append(Row row)
{
    const int at = int(m_rows.size());
    beginInsertRows({}, at, at);
    m_rows.push_back(std::move(row));
    endInsertRows();
}

bool CommentListModel::replaceText(quint64 no, const QString &text)
{
    VARNHOLD_ASSERT_THREAD(ThreadRole::Main);
    for (auto it = m_rows.rbegin(); it != m_rows.rend(); ++it) {
        if (it->no != no)
            continue;
        it->text = text;
        const int at = int(m_rows.rend() - it) - 1;
        emit dataChanged(index(at, TextColumn), index(at, TextColumn));
        return true;
    }
    return false;
}

QString CommentListModel::markText(unsigned marks)
{
    QStringList words;
    if (marks & Owner)
        words.append(tr("Owner"));
    if (marks & First)
        words.append(tr("First"));
    if (marks & NG)
        words.append(tr("NG"));
    if (marks & History)
        words.append(tr("Past"));
    return words.join(QLatin1Char(' '));
}

QString CommentListModel::timeText(const QDateTime &date) const
{
    if (!date.isValid())
        return {};
    if (!m_start.isValid())
        return date.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
    qint64 seconds = m_start.secsTo(date);
    const QString sign = seconds < 0 ? QStringLiteral("-") : QString();
    seconds = std::abs(seconds);
    return QStringLiteral("%1%2:%3:%4")
        .arg(sign)
        .arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

int CommentListModel::rowCount(const QModelIndex &parent) const
{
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
        return index.column() == TextColumn ? QVariant(r.text) : QVariant();
    case Qt::TextAlignmentRole:
        return index.column() == NumberColumn ? QVariant(int(Qt::AlignRight | Qt::AlignVCenter)) : QVariant();
    case Qt::BackgroundRole:
        return r.marks & Owner ? QVariant(kOwnerBackground) : QVariant();
    case Qt::ForegroundRole:
        return r.marks & (NG | History) ? QVariant(kQuietText) : QVariant();
    case Qt::FontRole: {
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
