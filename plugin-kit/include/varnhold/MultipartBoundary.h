#pragma once
// The multipart form-data pieces an agent hands out: a boundary "VarnholdFormBoundary"
// followed by random letters and digits, one part per field, the closing delimiter.
// Parts, then boundary() and boundaryCloser(), make an RFC 7578 body.
//
// Threads: any; the boundary is guarded, but a body must be built and posted before the
// next reset, as the start sequences do.

#include <QString>

#include <mutex>
#include <optional>

namespace varnhold {

class MultipartBoundary {
public:
    // A fresh boundary with `length` random letters and digits after the prefix.
    void reset(int length);
    // The current boundary without the leading dashes (for the Content-Type header).
    QString name() const;
    // --B CR LF Content-Disposition: form-data; name="N" CR LF CR LF value CR LF
    QString part(const QString &fieldName, const std::optional<QString> &value) const;
    // --B
    QString boundary() const;
    static QString closer() { return QStringLiteral("--\r\n"); }

private:
    mutable std::mutex m_mutex;
    QString m_name = QStringLiteral("VarnholdFormBoundary");
};

} // namespace varnhold
