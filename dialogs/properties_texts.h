#pragma once
// Texts of properties that differ between the language builds.

struct PropertiesTexts {
    const char* isNewDocument;   // IS_NEWDOCUMENT
    const char* showSubdocList;  // SHOW_SUBDOC_LIST
    const char* inSubdocList;    // IN_SUBDOC_LIST
};

extern const PropertiesTexts kPropertiesTexts;
