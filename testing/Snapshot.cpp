/*
 * Compares test output with stored text and images, or rewrites the stored file when
 * UPDATE_SNAPSHOTS is 1. Text is trimmed, split into lines and turned into an edit script, which
 * unifiedDiff() groups into hunks; an empty diff means a match. Images are compared pixel by pixel
 * with two tolerances, one per channel and one for the share of differing pixels. For widget
 * images the order matters: useSnapshotLook() first, then the widgets are made, then snapshotOf()
 * draws them, and its result goes to matchesImageSnapshot().
 */
#include "Snapshot.h"

#include "BuiltPlugins.h"
#include <varnhold/foundation/AtomicFile.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QSaveFile>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace varnhold::testkit {
namespace {

constexpr qsizetype kContext = 3;
// Beyond this many cells of the comparison table the differing middle is shown as one change.
constexpr qsizetype kMaxTable = 4'000'000;

// Blank input gives an empty list, because split() would return one empty line and the diff would
// then show a line that is not there.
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
    // Equal lines at both ends are set aside so that the table covers only the middle. Subtracting
    // head in the bounds keeps the two ends from overlapping: for x,x against x, head takes one
    // line, tail stays 0, and one removal is left.
    qsizetype tail = 0;
    while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail])
        ++tail;
    const qsizetype n = a.size() - head - tail, m = b.size() - head - tail;

    std::vector<Edit> edits;
    for (qsizetype i = 0; i < head; ++i)
        edits.push_back({ Op::Keep, i });
    // The table has an extra row and column: 1999 differing lines on each side make 2000 x 2000 =
    // 4,000,000 cells and still use it, 2000 on each side do not. The fallback script is still
    // correct, only not the shortest.
    if ((n + 1) * (m + 1) > kMaxTable) {
        for (qsizetype i = 0; i < n; ++i)
            edits.push_back({ Op::Remove, head + i });
        for (qsizetype j = 0; j < m; ++j)
            edits.push_back({ Op::Add, head + j });
    } else {
        // common[i][j]: length of the longest common subsequence of a[head+i..] and b[head+j..].
        std::vector<std::vector<int>> common(n + 1, std::vector<int>(m + 1, 0));
        // Filled from the end backwards, since each cell needs those below and to the right of it.
        // The last row and column stay 0, standing for a list with nothing left.
        for (qsizetype i = n - 1; i >= 0; --i)
            for (qsizetype j = m - 1; j >= 0; --j)
                common[i][j] = a[head + i] == b[head + j] ? common[i + 1][j + 1] + 1
                                                          : std::max(common[i + 1][j], common[i][j + 1]);
        qsizetype i = 0, j = 0;
        // Equal lines are kept; otherwise the step that leaves the longer common rest wins. For
        // a,b against b,c, common[1][0] is 1 and common[0][1] is 0, so a is removed, b kept and c
        // added. On a tie the removal comes first, so a replaced line shows its old text above the
        // new. The tests of i and j come before the lookups to keep them inside the table.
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
    // The tail is indexed in the expected list, as Keep requires; its position in the actual list
    // may be different.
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
    // An addition advances only the actual position and a removal only the expected one, so
    // subtracting two entries gives the number of lines a hunk covers on each side.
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
        // Distances are counted in edits, not in lines of either file. Changes at 10 and 17 have
        // six kept lines between them and share a hunk; changes at 10 and 18 get one each.
        size_t last = c;
        while (last + 1 < changes.size() && changes[last + 1] - changes[last] <= size_t(2 * kContext) + 1)
            ++last;
        // Context is cut short at both ends of the script. The comparison comes before the
        // subtraction because an unsigned index would wrap around below zero.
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
        // Stored text is trimmed and ends in one newline, except that empty output gives an empty
        // file.
        QByteArray text = actual.trimmed();
        if (!text.isEmpty())
            text += '\n';
        QFile old(path);
        // A file that already holds exactly these bytes is left untouched, and no message is
        // printed.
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

namespace {

// Largest difference in a channel of 0 to 255 that still counts as equal: 24 passes, 25 does not.
constexpr int kChannelTolerance = 24;
// Differing pixels allowed, per mille of all pixels.
constexpr qsizetype kPixelsPerMille = 2;
const QString kSnapshotFamily = QStringLiteral("Noto Sans CJK JP");
constexpr int kSnapshotPixelSize = 13;

// One channel beyond the tolerance is enough, and alpha counts like the colours.
bool pixelDiffers(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) > kChannelTolerance || std::abs(qGreen(a) - qGreen(b)) > kChannelTolerance
        || std::abs(qBlue(a) - qBlue(b)) > kChannelTolerance || std::abs(qAlpha(a) - qAlpha(b)) > kChannelTolerance;
}

// Where a failed comparison leaves its images: one name per snapshot file.
QString failurePath(const char *relativePath, const char *kind)
{
    // Slashes are flattened so that all images land in one folder: tests/a.png with the kind
    // "diff" becomes tests_a.diff.png.
    QString name = QString::fromUtf8(relativePath);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    if (name.endsWith(QLatin1String(".png")))
        name.chop(4);
    return buildDir() + QStringLiteral("/snapshot-failures/") + name + QLatin1Char('.') + QLatin1String(kind)
        + QStringLiteral(".png");
}

// Used both to set the look and to check it, so the two cannot drift apart.
QFont snapshotFont()
{
    QFont font(kSnapshotFamily);
    font.setPixelSize(kSnapshotPixelSize);
    // Fixed here, so that no machine's font configuration changes the glyphs.
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::NoSubpixelAntialias);
    return font;
}

// Looks at the application's style, font and palette, not at a widget, so making the widgets after
// useSnapshotLook() remains the caller's duty.
bool inSnapshotLook()
{
    return QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0
        && QApplication::font() == snapshotFont()
        && QApplication::palette() == QApplication::style()->standardPalette();
}

} // namespace

::testing::AssertionResult matchesImageSnapshot(const QImage &actualImage, const char *relativePath)
{
    const QString path = sourceDir() + QLatin1Char('/') + QString::fromUtf8(relativePath);
    // Checked before the update branch, so that a null image never replaces a stored snapshot.
    if (actualImage.isNull())
        return ::testing::AssertionFailure() << "no image to compare with snapshot " << relativePath;
    const QImage actual = actualImage.convertToFormat(QImage::Format_ARGB32);
    // A file that cannot be loaded gives a null image, and conversion keeps it null. An update can
    // therefore create a new snapshot, while a normal run reports it below. The common format lets
    // the loop read both images as QRgb.
    const QImage expected = QImage(path).convertToFormat(QImage::Format_ARGB32);
    if (qEnvironmentVariable("UPDATE_SNAPSHOTS") == QLatin1String("1")) {
        // Equality is exact here, without the tolerances, so an update also stores small
        // differences that a normal run would accept.
        if (expected == actual)
            return ::testing::AssertionSuccess();
        QDir().mkpath(QFileInfo(path).path());
        // QSaveFile replaces the target only at commit(), so a failed save leaves the old snapshot
        // in place.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || !actual.save(&file, "PNG") || !file.commit())
            return ::testing::AssertionFailure() << "cannot rewrite snapshot " << path.toStdString();
        std::fprintf(stderr, "snapshot %s rewritten\n", relativePath);
        return ::testing::AssertionSuccess();
    }
    if (expected.isNull())
        return ::testing::AssertionFailure()
            << "snapshot " << relativePath << " cannot be read; UPDATE_SNAPSHOTS=1 writes it";
    // The loop below walks both images with the actual image's width and height, so the sizes must
    // agree first.
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure()
            << "snapshot " << relativePath << " is " << expected.width() << "x" << expected.height()
            << ", the actual image " << actual.width() << "x" << actual.height() << " (UPDATE_SNAPSHOTS=1 rewrites it)";
    // The diff: the actual image faded, every differing pixel red.
    QImage diff(actual.size(), QImage::Format_ARGB32);
    qsizetype differing = 0;
    for (int y = 0; y < actual.height(); ++y) {
        const QRgb *a = reinterpret_cast<const QRgb *>(actual.constScanLine(y));
        const QRgb *e = reinterpret_cast<const QRgb *>(expected.constScanLine(y));
        QRgb *d = reinterpret_cast<QRgb *>(diff.scanLine(y));
        for (int x = 0; x < actual.width(); ++x) {
            if (pixelDiffers(a[x], e[x])) {
                ++differing;
                d[x] = qRgb(255, 0, 0);
            } else {
                // Brightness 0 to 255 is squeezed into 192 to 255 (black gives 192, white 192 +
                // 63), so the red pixels stand out.
                const int grey = 192 + qGray(a[x]) / 4;
                d[x] = qRgb(grey, grey, grey);
            }
        }
    }
    const qsizetype total = qsizetype(actual.width()) * actual.height();
    // Multiplying instead of dividing avoids rounding: of 720 x 600 = 432,000 pixels, 864 may
    // differ and 865 fail.
    if (differing * 1000 <= total * kPixelsPerMille)
        return ::testing::AssertionSuccess();
    const QString actualPath = failurePath(relativePath, "actual");
    const QString diffPath = failurePath(relativePath, "diff");
    QDir().mkpath(QFileInfo(actualPath).path());
    const bool written = actual.save(actualPath, "PNG") && diff.save(diffPath, "PNG");
    auto failure = ::testing::AssertionFailure();
    failure << "snapshot " << relativePath << " differs in " << differing << " of " << total
            << " pixels (UPDATE_SNAPSHOTS=1 rewrites it)";
    if (written)
        failure << "\n  actual: " << actualPath.toStdString() << "\n  diff:   " << diffPath.toStdString();
    else
        failure << "\n  cannot write the actual image and the diff below " << buildDir().toStdString();
    return failure;
}

void useSnapshotLook()
{
    if (QApplication::style()->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) != 0)
        QApplication::setStyle(QStringLiteral("Fusion"));
    // Comes after the style is set, because the palette is taken from the style now active.
    QApplication::setPalette(QApplication::style()->standardPalette());
    const QFont font = snapshotFont();
    QApplication::setFont(font);
    // QFontInfo tells which font was really matched, which is a substitute when the family is not
    // installed. The failure marks the test but does not stop it.
    const QFontInfo resolved(font);
    if (resolved.family() != kSnapshotFamily)
        ADD_FAILURE() << "the snapshot font " << kSnapshotFamily.toStdString() << " resolves to "
                      << resolved.family().toStdString() << " (install fonts-noto-cjk)";
}

// Either failure returns a null image, which matchesImageSnapshot() refuses, so a wrong look or
// size is neither compared nor stored.
QImage snapshotOf(QWidget &widget, QSize size)
{
    if (!inSnapshotLook()) {
        ADD_FAILURE() << "useSnapshotLook() must come before the widgets of a snapshot are made";
        return {};
    }
    widget.resize(size);
    if (!widget.isVisible())
        widget.show();
    // Lets pending layout and resize events run before the size is checked, since a layout's
    // minimum can make the widget larger than asked.
    QApplication::processEvents();
    if (widget.size() != size) {
        ADD_FAILURE() << "the widget " << widget.objectName().toStdString() << " does not fit in " << size.width()
                      << "x" << size.height() << " (its minimum is " << widget.minimumSizeHint().width() << "x"
                      << widget.minimumSizeHint().height() << ")";
        return {};
    }
    return widget.grab().toImage();
}

} // namespace varnhold::testkit
