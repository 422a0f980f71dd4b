/*
 * Extracts the community and category choices from the page's HTML by regular expressions,
 * narrowing the text step by step. parseEditStreamPage cuts out the form, then the contents of
 * each select element inside it, and the line-based parsers turn those contents into tables. A
 * step that finds nothing leaves its table as nullopt, which differs from a list that was found
 * but held no usable option: that gives an empty table.
 */
#include "EditStreamPage.h"

namespace varnhold {
namespace {

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x85:
    case 0x2028:
    case 0x2029:
        return true;
    default:
        return false;
    }
}

OptionTable parseOptions(const QString &text, const OnigPattern &pattern)
{
    OptionTable table;
    for (const QString &line : splitLines(text)) {
        // A line yields one option at most. Group 2, the visible text, becomes the key and group
        // 1, the form value, the entry.
        const auto groups = pattern.search(line, kPageSearchLimits).groups;
        if (groups.size() < 3 || !groups[1] || !groups[2])
            continue;
        table.insert(*groups[2], *groups[1]);
    }
    return table;
}

} // namespace

QStringList splitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (isLineBreak(text.at(i))) {
            lines.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    // A break at the very end adds no empty line: "a\n" gives just "a", and an empty text gives no
    // lines.
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

OptionTable parseCommunity(const QString &selectContents)
{
    // The value must be word characters ending in a digit, so an option with an empty value is
    // passed over. A line <option value="co12">Foo</option> gives "Foo" mapped to "co12".
    static const OnigPattern pattern(QStringLiteral(R"re(<option value="(\w+\d+)".*?>(.*)</option)re"),
                                     OnigPattern::Options::Default);
    return parseOptions(selectContents, pattern);
}

OptionTable parseCategories(const QString &selectContents)
{
    static const OnigPattern pattern(QStringLiteral(R"re(<option value="(.*?)".*?>(.*)</option)re"),
                                     OnigPattern::Options::Default);
    return parseOptions(selectContents, pattern);
}

EditStreamTables parseEditStreamPage(const QString &page)
{
    static const OnigPattern editStreamRegex(QStringLiteral(R"re((<form action="editstream".*?>.*?</form>))re"),
                                             OnigPattern::Options::IgnoreCaseMultiline);
    static const OnigPattern communityList(
        QStringLiteral(R"re(<select id="default_community" name="default_community".*?>(.*?)</select>)re"),
        OnigPattern::Options::IgnoreCaseMultiline);
    // The brackets are escaped because "[]" would otherwise open a character class.
    static const OnigPattern categoryList(QStringLiteral(R"re(<select id="_tag" name="tags\[\]".*?>(.*?)</select>)re"),
                                          OnigPattern::Options::IgnoreCaseMultiline);
    EditStreamTables tables;
    if (page.size() > kMaxEditStreamPageLength)
        return tables;
    const std::optional<QString> form = editStreamRegex.firstGroup(page, kPageSearchLimits);
    if (!form)
        return tables;
    // Searched in the form alone, so a like-named list elsewhere on the page is not picked up.
    // Without it the category list is not looked for either.
    const std::optional<QString> communities = communityList.firstGroup(*form, kPageSearchLimits);
    if (!communities)
        return tables;
    tables.communities = parseCommunity(*communities);
    if (const std::optional<QString> categories = categoryList.firstGroup(*form, kPageSearchLimits))
        tables.categories = parseCategories(*categories);
    return tables;
}

} // namespace varnhold
