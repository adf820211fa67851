/*
 * Supplies the Czech wording; notAuthorised is markup and is printed unescaped.
 */
#include "dialogs/dialog_texts.h"

const DialogTexts kDialogTexts = {
    .execute = "Proved",
    .notAuthorised = "<H1> Nemate pristupova prava </H1>",
};
