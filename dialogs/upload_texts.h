#pragma once
// Texts of upload that differ between the language builds.

struct UploadTexts {
    const char* abstract;    // radio button of DESTINATION 2
    const char* mainText;    // radio button of DESTINATION 1
    const char* components;  // radio button of DESTINATION 3
};

extern const UploadTexts kUploadTexts;
