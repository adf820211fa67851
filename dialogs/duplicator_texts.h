#pragma once
// Texts of the duplicator dialog that differ between the language builds.

struct DuplicatorTexts {
    const char* prefix;       // prefix of generated names: "copy-" + name
    const char* nameLabel;    // label of the name field
    const char* withSubdocs;  // COPY_TYPE "0"
    const char* onlyDocument; // COPY_TYPE "1"
    const char* takeUpAlt;    // ALT text of the take-up image
};

extern const DuplicatorTexts kDuplicatorTexts;
