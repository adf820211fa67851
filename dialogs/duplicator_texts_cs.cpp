/*
 * Supplies the Czech duplicator texts; linking the English table too would define kDuplicatorTexts
 * twice.
 */
#include "dialogs/duplicator_texts.h"

const DuplicatorTexts kDuplicatorTexts = {
    .prefix = "kopie-",
    .nameLabel = "Jmeno",
    .withSubdocs = "S poddokumenty",
    .onlyDocument = "Pouze dokument",
    .takeUpAlt = "Zaznamenat odkaz na dokument",
};
