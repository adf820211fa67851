#pragma once
// Texts of the protect dialog that differ between the language builds.

struct ProtectTexts {
    const char* authorLabel;  // label of the author field
    // Labels of the grant checkboxes, in the order the form prints them:
    // PREVIEW, CONTENT, FORM, ABSTRACT, TEMPLATE, TITLE, PICTURE,
    // SHOWSUBDOC_LIST, INSUBDOC_LIST, NEWSUBDOC, ISNEWDOC.
    const char* grantLabels[11];
};

extern const ProtectTexts kProtectTexts;
