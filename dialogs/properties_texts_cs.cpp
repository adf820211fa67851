/*
 * Gives the properties form its Czech checkbox labels, which PrintForm hands to PrintCheckbox.
 */
#include "dialogs/properties_texts.h"

const PropertiesTexts kPropertiesTexts = {
    .isNewDocument = "Zahrnout do prehledu novych dokumentu",
    .showSubdocList = "Zobrazovat seznam poddokumentu",
    .inSubdocList = "Zobrazovat v seznamu poddokumentu",
};
