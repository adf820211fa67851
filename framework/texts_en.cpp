/*
 * Defines the English text table, naming new subdocuments from "new".
 */
#include "framework/texts.h"

const FrameworkTexts kFrameworkTexts = {
    .language = "en",
    .newDocumentBase = "new",
};
