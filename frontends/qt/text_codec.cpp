/*
 * Converts between the program's byte strings and QString, and reads the '&' marks in label text,
 * keeping no state between calls.
 */
#include "frontends/qt/text_codec.h"

#include "text/windows_1252.h"

namespace frontends::qt {

QString DecodeText(std::string_view bytes) {
  // The whole string is tested at once, so one invalid byte turns even its good sequences into
  // Windows-1252: C3 A9 then shows as two characters.
  if (text::IsValidUtf8(bytes)) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  }
  QString out;
  out.reserve(static_cast<qsizetype>(bytes.size()));
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out.append(QChar(text::Windows1252Char(b)));
  }
  return out;
}

std::string EncodeText(const QString& text) {
  QByteArray utf8 = text.toUtf8();
  return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

QString StripMnemonics(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      // "A&&B" gives "A&B"; a lone '&' at the end is dropped.
      if (i + 1 < text.size() && text[i + 1] == u'&') {
        out.append(u'&');
        ++i;
      }
      continue;
    }
    out.append(text[i]);
  }
  return out;
}

QChar MnemonicLetter(const QString& text) {
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] != u'&') return text[i + 1];
    // Steps over the pair's second '&', which would otherwise mark the letter after it.
    ++i;
  }
  return QChar();
}

}  // namespace frontends::qt
