#pragma once

#include <QtGlobal>

class QLineEdit;

// Longer texts than this are painted cut in a text field. Qt lays out and draws a field's whole text
// on every paint, however small the area repainted: with a text of megabytes each paint takes a
// second or more, and a focused field repaints with every blink of its cursor.
constexpr qsizetype kHugeFieldText = 100'000;

// Makes `field` paint a huge text as its frame, the beginning of what it shows (the text, or its mask)
// as far as a few hundred characters, and the selection and cursor where they fall in that beginning.
// The field's text stays whole: only its painting is cut. Shorter texts are painted by Qt as ever.
void paint_huge_text_cut(QLineEdit* field);
