/*
 * Supplies the English wording; notAuthorised carries its own heading tags.
 */
#include "dialogs/dialog_texts.h"

const DialogTexts kDialogTexts = {
    .execute = "Execute",
    .notAuthorised = "<H1> You are not authorised </H1>",
};
