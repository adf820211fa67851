#pragma once
// Texts of the dialog base that differ between the language builds.

struct DialogTexts {
    const char* execute;        // the apply link
    const char* notAuthorised;  // heading of the refusal block
};

extern const DialogTexts kDialogTexts;
