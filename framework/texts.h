#pragma once
// Texts of the editor framework that differ between the language builds.
// Defined once per language (texts_cs.cpp, texts_en.cpp); a program is
// linked with exactly one of them.

struct FrameworkTexts {
    const char* language;         // "cs" or "en"
    const char* newDocumentBase;  // base name of a new subdocument
};

extern const FrameworkTexts kFrameworkTexts;
