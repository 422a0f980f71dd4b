#include "Snapshot.h"

#include "BuiltPlugins.h"
#include "platform/foundation/AtomicFile.h"

#include <QFile>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace varnhold::testkit {
namespace {

constexpr qsizetype kContext = 3;
// Beyond this many cells of the comparison table the differing middle is shown as one change.
constexpr qsizetype kMaxTable = 4'000'000;

QList<QByteArray> linesOf(const QByteArray &bytes)
{
    const QByteArray trimmed = bytes.trimmed();
    return trimmed.isEmpty() ? QList<QByteArray>() : trimmed.split('\n');
}

enum class Op { Keep, Remove, Add };
struct Edit {
    Op op;
    qsizetype line; // in the expected list for Keep and Remove, in the actual list for Add
};

// The shortest edit script by the longest common subsequence of the lines.
std::vector<Edit> editScript(const QList<QByteArray> &a, const QList<QByteArray> &b)
{
    qsizetype head = 0;
    while (head < a.size() && head < b.size() && a[head] == b[head])
        ++head;
    qsizetype tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    const qsizetype n = a.size() - head - tail, m = b.size() - head - tail;

    std::vector<Edit> edits;
    for (qsizetype i = 0; i < head; ++i)
        edits.push_back({ Op::Keep, i });
    if ((n + 1) * (m + 1) > kMaxTable) {
        for (qsizetype i = 0; i < n; ++i)
            edits.push_back({ Op::Remove, head + i });
        for (qsizetype j = 0; j < m; ++j)
            edits.push_back({ Op::Add, head + j });
    } else {
        // common[i][j]: length of the longest common subsequence of a[head+i..] and b[head+j..].
        std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
        for (qsizetype i = n - 1; i >= 0; --i)
            for (qsizetype j = m - 1; j >= 0; --j)
                common[i][j] = a[head + i] == b[head + j] ? common[i + 1][j + 1] + 1
                                                          : std::max(common[i + 1][j], common[i][j + 1]);
        qsizetype i = 0, j = 0;
        while (i < n || j < m) {
            if (i < n && j < m && a[head + i] == b[head + j]) {
                edits.push_back({ Op::Keep, head + i });
                ++i, ++j;
            } else if (i < n && (j == m || common[i + 1][j] >= common[i][j + 1])) {
                edits.push_back({ Op::Remove, head + i++ });
            } else {
                edits.push_back({ Op::Add, head + j++ });
            }
        }
    }
    for (qsizetype i = a.size() - tail; i < a.size(); ++i)
        edits.push_back({ Op::Keep, i });
    return edits;
}

std::string range(qsizetype start, qsizetype count)
{
    // Unified diff numbers lines from 1; an empty range names the line before it.
    return std::to_string(count == 0 ? start : start + 1) + ',' + std::to_string(count);
}

} // namespace

std::string unifiedDiff(const QList<QByteArray> &expected, const QList<QByteArray> &actual,
                        const std::string &expectedName, const std::string &actualName)
{
    const std::vector<Edit> edits = editScript(expected, actual);
    if (std::all_of(edits.begin(), edits.end(), [](const Edit &e) { return e.op == Op::Keep; }))
        return {};

    std::string out = "--- " + expectedName + "\n+++ " + actualName + "\n";
    // Line positions in both lists before each edit.
    std::vector<qsizetype> before(edits.size() + 1), after(edits.size() + 1);
    for (size_t k = 0; k < edits.size(); ++k) {
        before[k + 1] = before[k] + (edits[k].op != Op::Add);
        after[k + 1] = after[k] + (edits[k].op != Op::Remove);
    }
    std::vector<size_t> changes;
    for (size_t k = 0; k < edits.size(); ++k)
        if (edits[k].op != Op::Keep)
            changes.push_back(k);
    // Changes closer than twice the context share a hunk.
    for (size_t c = 0; c < changes.size();) {
        size_t last = c;
        while (last + 1 < changes.size() && changes[last + 1] - changes[last] <= size_t(2 * kContext) + 1)
            ++last;
        const size_t from = changes[c] >= size_t(kContext) ? changes[c] - kContext : 0;
        const size_t to = std::min(edits.size(), changes[last] + 1 + size_t(kContext));
        out += "@@ -" + range(before[from], before[to] - before[from]) + " +"
            + range(after[from], after[to] - after[from]) + " @@\n";
        for (size_t e = from; e < to; ++e) {
            const Edit &edit = edits[e];
            const char mark = edit.op == Op::Keep ? ' ' : edit.op == Op::Remove ? '-' : '+';
            const QByteArray &line = edit.op == Op::Add ? actual[edit.line] : expected[edit.line];
            out += mark + line.toStdString() + '\n';
        }
        c = last + 1;
    }
    return out;
}

::testing::AssertionResult matchesSnapshot(const QByteArray &actual, const char *relativePath)
{
    const QString path = sourceDir() + QLatin1Char('/') + QString::fromUtf8(relativePath);
    if (qEnvironmentVariable("UPDATE_SNAPSHOTS") == QLatin1String("1")) {
        QByteArray text = actual.trimmed();
        if (!text.isEmpty())
            text += '\n';
        QFile old(path);
        if (old.open(QIODevice::ReadOnly) && old.readAll() == text)
            return ::testing::AssertionSuccess();
        if (!writeFileAtomically(path, text))
            return ::testing::AssertionFailure() << "cannot rewrite snapshot " << path.toStdString();
        std::fprintf(stderr, "snapshot %s rewritten\n", relativePath);
        return ::testing::AssertionSuccess();
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ::testing::AssertionFailure() << "snapshot " << relativePath << " cannot be read ("
                                             << file.errorString().toStdString() << "); UPDATE_SNAPSHOTS=1 writes it";
    const std::string diff = unifiedDiff(linesOf(file.readAll()), linesOf(actual), relativePath, "actual");
    if (diff.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "snapshot " << relativePath
                                         << " differs (UPDATE_SNAPSHOTS=1 rewrites it):\n"
                                         << diff;
}

} // namespace varnhold::testkit
