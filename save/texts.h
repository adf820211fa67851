#pragma once
// Texts of the save program that differ between the language builds.

struct SaveTexts {
    const char* levelTemplatePrefix;   // template of a new document at a level
    const char* nonexistentTemplate;   // names no template
};

extern const SaveTexts kSaveTexts;
