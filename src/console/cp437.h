// Code page 437, the program's own character set, and the texts between it
// and the world outside: plain functions that draw nothing, for the layers
// below the screens as for the screens (console.h includes this header).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace console {

// The Unicode character shown for a code page 437 byte.
char32_t Cp437ToUnicode(uint8_t ch);
// The code page 437 byte of a Unicode character, or -1 when the code page
// does not have it.
int UnicodeToCp437(char32_t codePoint);
// Texts between the program and the world outside (messages, file names,
// other programs): each byte its glyph in UTF-8, and back, where a character
// the code page lacks, or a byte that is no UTF-8, becomes "?".
std::string Cp437ToUtf8(std::string_view text);
// Appends one code page 437 byte's glyph to `out` in UTF-8.
void AppendCp437AsUtf8(std::string& out, uint8_t byte);
std::string Utf8ToCp437(std::string_view text);
// UTF-8 text as code page 437 bytes, each character by UnicodeToCp437 (so
// ASCII, control codes included, stands for itself). False when a character
// has no code page 437 form or the text is not UTF-8; `out` then holds the
// bytes before it and `bad` that character's UTF-8 bytes (the malformed
// bytes themselves).
bool Utf8ToCp437(std::string_view text, std::string& out, std::string& bad);

// Names compared as a reader compares them, letter case aside: each
// character in upper case, a-z and the code page's other letters alike (é
// and É, ë and Ë, π and Π), for matching and grouping names. What is filed
// keeps the screens' rule (UpperCaseText turns a-z alone), so a name typed
// as "Café" is filed as "CAFé", and its folded form is that of "CAFÉ".
std::u32string FoldedCase(std::string_view cp437);
// The same from UTF-8; false when it is not UTF-8.
bool FoldedCaseOfUtf8(std::string_view utf8, std::u32string& folded);
// Whether a character of the code page folds to this one: a folded text
// holding any other can be part of no filed name.
bool FoldedFromCp437(char32_t folded);

// Outside bytes (a field of a file, a name or path given to the program)
// made fit to stand in a message on a terminal, so that they can neither
// move the cursor, clear the screen nor cut the message short: printable
// UTF-8 stays as it is; a control code (C0, DEL, C1) and every byte that is
// not well-formed UTF-8 becomes \xNN, and the invisible characters that
// reorder or hide text (bidirectional controls, zero-width characters,
// line and paragraph separators, the byte order mark) become \u{NNNN}. More
// than `most` characters are cut there and end in an ellipsis (U+2026).
constexpr size_t kMessageTextLength = 60;
std::string MessageText(std::string_view bytes, size_t most = kMessageTextLength);
// The same for code page 437 bytes (a key or a name of the data files, or a
// message of the store or the book holding one): each byte its glyph in
// UTF-8, but a control code (below 32, and DEL) \xNN, as MessageText shows it.
std::string Cp437MessageText(std::string_view cp437, size_t most = kMessageTextLength);

}  // namespace console
