#pragma once
// The edit-stream page of the live service: its community and category choices, each a
// table from the text a user sees to the form value the service expects.
//
// Threads: any (pure functions).

#include <varnhold/foundation/OnigPattern.h>

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace varnhold {

using OptionTable = QMap<QString, QString>;

// A page longer than this (UTF-16 units, about 4 MB) is not searched: it yields no match.
inline constexpr qsizetype kMaxEditStreamPageLength = 2 * 1024 * 1024;

// Backtracking steps one search of a page, a select element or a form line may take
// before it gives up and counts as no match.
inline constexpr OnigPattern::Limits kPageSearchLimits { 2'000'000, 2'000'000 };

// Lines split at every line-break character (LF, CR, FF, VT, NEL, LS, PS); each break ends
// a line, so CR LF gives an empty line between.
QStringList splitLines(const QString &text);

// The options of a community or category select element's contents, line by line; a later
// option with the same text replaces the earlier one.
OptionTable parseCommunity(const QString &selectContents);
OptionTable parseCategories(const QString &selectContents);

struct EditStreamTables {
    // nullopt: the page has no edit form or the form no community list; both tables then
    // stay as they were.
    std::optional<OptionTable> communities;
    // nullopt: no category list; the category table stays as it was.
    std::optional<OptionTable> categories;
};
EditStreamTables parseEditStreamPage(const QString &page);

} // namespace varnhold
