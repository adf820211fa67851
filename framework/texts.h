#pragma once
// Texts of the editor framework that differ between the language builds.
// Defined once per language (texts_cs.cpp, texts_en.cpp); a program is
// linked with exactly one of them.

struct FrameworkTexts {
    const char* language;         // "cs" or "en"
    const char* newDocumentBase;  // base name of a new subdocument
    // Status messages 0..46 (0 without the support contact, which the
    // framework appends) and the file names 47..53.
    const char* messages[54];
    const char* noPublication;    // status text for state 201
    const char* noUser;           // status text for state 202
};

extern const FrameworkTexts kFrameworkTexts;
