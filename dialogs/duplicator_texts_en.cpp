/*
 * Supplies the English duplicator texts; the header's extern declaration gives this const table
 * external linkage.
 */
#include "dialogs/duplicator_texts.h"

const DuplicatorTexts kDuplicatorTexts = {
    .prefix = "copy-",
    .nameLabel = "Name",
    .withSubdocs = "With subdocuments",
    .onlyDocument = "Only document",
    .takeUpAlt = "Register  link to document",
};
