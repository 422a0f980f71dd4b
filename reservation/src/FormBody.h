#pragma once
// Form bodies for the live service's edit-stream and confirmation forms: the fields a
// configuration or a confirmation form gives, in the order they are sent, and their
// URL-encoding. Multipart parts are the agent's (the caller hands each field to it).
//
// Threads: any (pure functions).

#include "EditStreamPage.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace varnhold {

struct FormField {
    QString name;
    std::optional<QString> value;
    bool operator==(const FormField &) const = default;
};

// The factor anchor in a title.
inline const QString kFactorAnchor = QStringLiteral("#no#");

// True for letters, marks and numbers of any script and "-._~": what percent-encoding
// leaves as it is.
bool allowedCharacter(char32_t codePoint);
// Every other character becomes "%XX" for each byte of its UTF-8 form.
QString percentEncode(const QString &text);
// name=value, both encoded; a missing value gives "name=".
QString makePostData(const QString &name, const std::optional<QString> &value);
QString urlEncodedBody(const QList<FormField> &fields);

// "%XX" becomes that byte and the bytes are read as UTF-8; nullopt when they are not UTF-8.
std::optional<QString> percentDecoded(const QString &text);
// A URL-encoded body read back field by field, as the service reads it.
QList<FormField> urlEncodedFields(const QString &body);
// A multipart body with the boundary `boundaryName` read back field by field.
QList<FormField> multipartFields(const QString &body, const QString &boundaryName);

// The integer at the start of a factor-number text: leading blanks, a sign, then digits
// up to the first other character; 0 without digits; clamped to the 64-bit range.
qint64 parseFactorNumber(const QString &text);

// The title with its first "#no#" replaced by count + factor number; nullopt when the
// title has no anchor (it is then sent unchanged).
std::optional<QString> numberedTitle(const QString &title, qint64 count, qint64 factorNumber);

// The fields of a configuration, `title` already numbered; community and category become
// their form values through the tables (empty when unknown or without tables).
QList<FormField> configurationFields(const QVariantMap &configuration, const QString &title,
                                     const std::optional<OptionTable> &communities,
                                     const std::optional<OptionTable> &categories);

// The named input lines of a confirmation form, all but the last.
QList<FormField> confirmationFormFields(const QString &form);

} // namespace varnhold
