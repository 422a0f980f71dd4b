#pragma once
// What a GUI process sets up once its QApplication exists, in the user's language (the
// language rule of Bundle::preferredLanguages): Qt's own translations (standard buttons,
// dialogs) and, where installed, a Japanese font that shows Japanese text with Japanese
// glyph forms and proportional Latin letters. Calling it again follows a changed
// environment. Main thread only.

namespace varnhold {

void localizeApplication();

} // namespace varnhold
