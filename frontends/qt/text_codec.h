// The program's texts are bytes. On screen they read as UTF-8 where they are valid UTF-8 and, byte
// for byte, as Windows-1252 otherwise, so an archive written on Windows still shows its names;
// what the user types goes back in as UTF-8.
#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace frontends::qt {

QString DecodeText(std::string_view bytes);
std::string EncodeText(const QString& text);

// A static control's text as Windows draws it: a single '&' marks the next letter and is not
// shown, "&&" shows one '&'.
QString StripMnemonics(const QString& text);
// The letter a single '&' marks, or a null character.
QChar MnemonicLetter(const QString& text);

}  // namespace frontends::qt
