/*
 * Gives the properties form its English checkbox labels, except GEN_PARAGRAPH_TAG's, kept in
 * properties.cpp.
 */
#include "dialogs/properties_texts.h"

const PropertiesTexts kPropertiesTexts = {
    .isNewDocument = "Include to the new document survay",
    .showSubdocList = "Display the subdocument list",
    .inSubdocList = "Display in the subdocument list",
};
