/*
 * Defines the Czech text table, naming new subdocuments from "novy".
 */
#include "framework/texts.h"

const FrameworkTexts kFrameworkTexts = {
    .language = "cs",
    .newDocumentBase = "novy",
};
